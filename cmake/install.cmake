# `cmake --install build [--prefix P]`: the game in P/bin, its game directory
# in P/share/games/zept (where Debian keeps games' data) with the mark that
# tells the program it runs installed (src/platform/win32/game_dirs.h), a
# desktop entry with the game's icons from 16 to 256 pixels, its AppStream
# metadata and manual page; the back end in P/bin with its manual page, its
# configuration file and its systemd unit. Installed, the player's own files
# go under their XDG folders instead.
#
# Two components, one per Debian package (cmake/packaging.cmake): "game"
# and "backend".

# Manual pages and changelogs go compressed, as Debian keeps them; -n leaves
# the name and time out, so a rebuild gives the same bytes.
find_program(ZEPT_GZIP gzip REQUIRED)
set(zept_packaging_out ${CMAKE_BINARY_DIR}/packaging)
set(zept_compressed)
foreach(source zept.6 zept-backend.8 debian/changelog)
  get_filename_component(name ${source} NAME)
  set(target ${zept_packaging_out}/${name}.gz)
  add_custom_command(OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zept_packaging_out}
    COMMAND ${ZEPT_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/packaging/${source} > ${target}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${source}
    VERBATIM)
  list(APPEND zept_compressed ${target})
endforeach()
add_custom_target(zept_packaging_files ALL DEPENDS ${zept_compressed})

# The game.
install(TARGETS zept RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT game)
# The build's own manifest and the desktop icons stay behind.
install(DIRECTORY ${CMAKE_BINARY_DIR}/game/ DESTINATION ${CMAKE_INSTALL_DATADIR}/games/zept COMPONENT game
  PATTERN .contentgen EXCLUDE
  PATTERN icon EXCLUDE)
set(zept_installed_mark ${CMAKE_BINARY_DIR}/install/installed)
file(WRITE ${zept_installed_mark}
  "This game directory was installed. The game reads its content here and keeps\n"
  "the player's settings and saves under $XDG_CONFIG_HOME/zept and $XDG_DATA_HOME/zept.\n")
install(FILES ${zept_installed_mark} DESTINATION ${CMAKE_INSTALL_DATADIR}/games/zept COMPONENT game)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/zept.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT game)
# tools/contentgen lays the icons out as the icon theme does (SIZExSIZE/apps).
install(DIRECTORY ${CMAKE_BINARY_DIR}/game/icon/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT game
  FILES_MATCHING REGEX "/[0-9]+x[0-9]+/apps/zept\\.png$")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/org.zept.Zept.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
  COMPONENT game)
install(FILES ${zept_packaging_out}/zept.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT game)

# The back end.
install(TARGETS zept-backend RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT backend)
install(FILES ${zept_packaging_out}/zept-backend.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
  COMPONENT backend)
# Its configuration file and unit name the folders of the prefix given at
# install time: a system install (prefix /usr) puts them in /etc and
# /lib/systemd/system, any other prefix under itself. The unit is filled in
# straight into its place: an install writes nothing into the build.
install(CODE "set(zept_packaging_source \"${CMAKE_SOURCE_DIR}/packaging\")" COMPONENT backend)
install(CODE [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(zept_etc /etc)
    set(zept_units /lib/systemd/system)
  else()
    set(zept_etc ${CMAKE_INSTALL_PREFIX}/etc)
    set(zept_units ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
  endif()
  set(ZEPT_BACKEND_PROGRAM ${CMAKE_INSTALL_PREFIX}/bin/zept-backend)
  set(ZEPT_BACKEND_CONFIG ${zept_etc}/zept-backend.conf)
  file(READ ${zept_packaging_source}/zept-backend.service.in zept_unit_text)
  string(CONFIGURE "${zept_unit_text}" zept_unit_text @ONLY)
  set(zept_unit "$ENV{DESTDIR}${zept_units}/zept-backend.service")
  message(STATUS "Installing: ${zept_unit}")
  file(WRITE ${zept_unit} "${zept_unit_text}")
  file(CHMOD ${zept_unit} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${zept_unit})
  file(INSTALL ${zept_packaging_source}/zept-backend.conf DESTINATION ${zept_etc}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
]] COMPONENT backend)

# Each package's copyright and changelog, where Debian looks for them.
foreach(package zept zept-backend)
  if(package STREQUAL "zept")
    set(component game)
  else()
    set(component backend)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${zept_packaging_out}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# `cmake --build build --target packages`: the two Debian packages in
# build/packages (packaging/build-debs).
add_custom_target(packages
  COMMAND ${CMAKE_SOURCE_DIR}/packaging/build-debs ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/packages
  DEPENDS zept zept-backend zept_content zept_packaging_files
  USES_TERMINAL
  VERBATIM)
