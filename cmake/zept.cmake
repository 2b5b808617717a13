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

# What every test process runs with: no window, no sound device.
set(ZEPT_TEST_ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;ALSOFT_DRIVERS=null")
if(ZEPT_SANITIZE)
  # The leak check's reading of dynamically loaded libraries' thread-local
  # blocks (the GL driver's) now and then walks into garbage and kills it;
  # those blocks are reached through the thread's own table anyway.
  list(APPEND ZEPT_TEST_ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp"
       "ASAN_OPTIONS=intercept_tls_get_addr=0")
endif()

# zept_test_suite(NAME lib...): one GoogleTest program per subsystem folder of tests/.
# Sources are added with target_sources(test_NAME PRIVATE ...).
function(zept_test_suite name)
  add_executable(test_${name})
  target_link_libraries(test_${name} PRIVATE ${ARGN} zept_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  zept_test_compile_options(test_${name})
  # Discovered tests keep only the first entry of an ENVIRONMENT list on their
  # way through the discovery script, so each test runs through env(1) instead.
  set_target_properties(test_${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${ZEPT_TEST_ENVIRONMENT}")
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300)
endfunction()

# zept_bench(NAME source... LIBS lib... [SMOKE_FILTER regex]): a Google Benchmark
# program; CI runs it once, briefly (only the cases the filter names, when given).
function(zept_bench name)
  cmake_parse_arguments(B "" "SMOKE_FILTER" "LIBS" ${ARGN})
  add_executable(bench_${name} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  if(ZEPT_TESTS)
    set(filter)
    if(B_SMOKE_FILTER)
      set(filter "--benchmark_filter=${B_SMOKE_FILTER}")
    endif()
    add_test(NAME bench_${name}_smoke COMMAND bench_${name} --benchmark_min_time=0.001 ${filter})
    set_tests_properties(bench_${name}_smoke PROPERTIES LABELS bench TIMEOUT 300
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
    add_executable(fuzz_${name} ${F_UNPARSED_ARGUMENTS} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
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
  set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${ZEPT_TEST_ENVIRONMENT}")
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
