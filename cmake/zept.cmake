# Helpers shared by the folders' CMake files.

# A layer that has no sources yet still builds: it gets an empty unit.
function(zept_finish_layers)
  foreach(target IN LISTS ARGN)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      set(empty ${CMAKE_BINARY_DIR}/empty_${target}.cpp)
      file(WRITE ${empty} "")
      target_sources(${target} PRIVATE ${empty})
    endif()
  endforeach()
endfunction()

# Test programs build fast rather than run fast: the code under test lives in the
# optimised libraries (halves the tests' build time on two cores).
function(zept_test_compile_options target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# What every test process runs with: no window, no sound device, and the
# software GL driver drawing in the test's own thread (its drawing threads,
# woken for every draw, cost more than they share on a busy machine; the
# pictures are the same).
set(ZEPT_TEST_ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;ALSOFT_DRIVERS=null;LP_NUM_THREADS=0")
if(ZEPT_SANITIZE)
  # The leak check's reading of dynamically loaded libraries' thread-local
  # blocks (the GL driver's) now and then walks into garbage and kills it;
  # those blocks are reached through the thread's own table anyway.
  list(APPEND ZEPT_TEST_ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp"
       "ASAN_OPTIONS=intercept_tls_get_addr=0")
endif()

# The labels that sort the tests (scripts/test runs them in two lanes). A
# discovered test takes one label, so a label is made of words, and ctest's
# -L and -LE take regular expressions:
#   unit       the GoogleTest programs of tests/, the fuzz corpus replays and
#              the source checks;
#   scenario   the real program on virtual time, as fast as the CPU goes;
#   sanitized  the scenarios again on the sanitizer build of the game;
#   realtime   tests that wait at real pace on other processes, sockets or
#              time-outs (online scenarios, stations and back ends): mostly
#              idle, and wrong when starved of the CPU at the moment they
#              need it; scripts/test runs them many at once beside the rest,
#              which runs at a lower priority.
# So `ctest -L unit` runs every unit test (`-LE realtime` leaves out those
# that wait on real time), `ctest -L realtime` the real-pace lane.

# zept_test_suite(NAME [REALTIME] lib...): one GoogleTest program per subsystem
# folder of tests/. REALTIME: its tests wait at real pace (label
# unit-realtime). Sources are added with target_sources(test_NAME PRIVATE ...).
function(zept_test_suite name)
  cmake_parse_arguments(S "REALTIME" "" "" ${ARGN})
  add_executable(test_${name})
  target_link_libraries(test_${name} PRIVATE ${S_UNPARSED_ARGUMENTS} zept_test_support GTest::gtest GTest::gmock
    GTest::gtest_main)
  zept_test_compile_options(test_${name})
  # Discovered tests keep only the first entry of an ENVIRONMENT list on their
  # way through the discovery script, so each test runs through env(1) instead.
  set_target_properties(test_${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${ZEPT_TEST_ENVIRONMENT}")
  set(label unit)
  if(S_REALTIME)
    set(label unit-realtime)
  endif()
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300 LABELS ${label})
endfunction()

# zept_bench(NAME source... LIBS lib... [SMOKE_FILTER regex] [REALTIME]): a Google
# Benchmark program; CI runs it once, briefly (only the cases the filter names,
# when given). REALTIME: it times other processes or sockets at real pace.
function(zept_bench name)
  cmake_parse_arguments(B "REALTIME" "SMOKE_FILTER" "LIBS" ${ARGN})
  add_executable(bench_${name} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  if(ZEPT_TESTS)
    set(filter)
    if(B_SMOKE_FILTER)
      set(filter "--benchmark_filter=${B_SMOKE_FILTER}")
    endif()
    add_test(NAME bench_${name}_smoke COMMAND bench_${name} --benchmark_min_time=0.001 ${filter})
    set(label bench)
    if(B_REALTIME)
      set(label bench-realtime)
    endif()
    set_tests_properties(bench_${name}_smoke PROPERTIES LABELS ${label} TIMEOUT 300
      ENVIRONMENT "${ZEPT_TEST_ENVIRONMENT}")
  endif()
endfunction()

# zept_fuzz_target(NAME source... LIBS lib...): a fuzz target defining
# LLVMFuzzerTestOneInput. With ZEPT_FUZZ it is a libFuzzer program; without,
# a plain test that replays tests/fuzz/corpus/NAME plus inputs made from it.
function(zept_fuzz_target name)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  set(corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
  if(ZEPT_FUZZ)
    add_executable(fuzz_${name} ${F_UNPARSED_ARGUMENTS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set(test fuzz_${name}_corpus)
    add_test(NAME ${test} COMMAND fuzz_${name} -runs=0 ${corpus})
  else()
    # The replaying main is the same for every target: compiled once.
    if(NOT TARGET zept_fuzz_replay)
      add_library(zept_fuzz_replay OBJECT ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    endif()
    add_executable(fuzz_${name} ${F_UNPARSED_ARGUMENTS} $<TARGET_OBJECTS:zept_fuzz_replay>)
    set(test fuzz_${name}_replay)
    add_test(NAME ${test} COMMAND fuzz_${name} ${corpus})
  endif()
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  # Under the sanitizers every large block is mapped and unmapped afresh: the
  # video replay, which opens some 16,000 inputs, runs about 15 times slower.
  set(timeout 300)
  if(ZEPT_SANITIZE OR ZEPT_TSAN)
    set(timeout 1200)
  endif()
  set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${ZEPT_TEST_ENVIRONMENT}" LABELS unit)
endfunction()

# Files whose private names clash with a neighbour's in a unity batch are
# listed in cmake/unity_skip.txt and compiled alone.
function(zept_collect_targets dir out)
  get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
  get_directory_property(subdirs DIRECTORY ${dir} SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zept_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(zept_unity_skip)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/unity_skip.txt skip REGEX "^[^#]")
  zept_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(src IN LISTS sources)
      get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
      if(rel IN_LIST skip)
        set_source_files_properties(${abs} TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
