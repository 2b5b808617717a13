# `cmake --install build [--prefix P]`: the game in P/bin, its game directory
# in P/share/zept with the mark that tells the program it runs installed
# (src/platform/win32/game_dirs.h), and a desktop entry with the game's icon.
# Installed, the player's own files go under their XDG folders instead.

install(TARGETS zept RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The build's own manifest and the desktop icon stay behind.
install(DIRECTORY ${CMAKE_BINARY_DIR}/game/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zept
  PATTERN .contentgen EXCLUDE
  PATTERN icon EXCLUDE)
set(zept_installed_mark ${CMAKE_BINARY_DIR}/install/installed)
file(WRITE ${zept_installed_mark}
  "This game directory was installed. The game reads its content here and keeps\n"
  "the player's settings and saves under $XDG_CONFIG_HOME/zept and $XDG_DATA_HOME/zept.\n")
install(FILES ${zept_installed_mark} DESTINATION ${CMAKE_INSTALL_DATADIR}/zept)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/zept.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/game/icon/zept.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
