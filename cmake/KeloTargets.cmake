# One helper per kind of target, so that names, output places and test
# registration stay the same across the packages.
#
#   kelo_library(NAME SOURCES ... [PUBLIC_INCLUDE dir...] [LINK lib...])
#       a shared library lib<NAME>.so
#   kelo_algorithms(PLUGIN SOURCES ... [LINK lib...])
#       the static library <PLUGIN>_algorithms: the algorithm behind the
#       plug-in lib<PLUGIN>, in plain functions and classes that tests and
#       benchmarks call without a job (the plug-in links it)
#   kelo_plugin(NAME CLASS cls KIND module|source|service|generator
#               PACKAGE pkg SOURCES ... [LINK lib...])
#       a plug-in built as lib<NAME>.so and also placed in the library folder
#       under the name its loader looks for: lib<pkg>_<cls>_<KIND>.so
#   kelo_program(NAME SOURCES ... [LINK lib...])
#   kelo_test(NAME SOURCES ... [LINK lib...] [ENVIRONMENT VAR=value...])
#       a GoogleTest executable whose cases are registered one by one with ctest
#   kelo_job_test(NAME SOURCES ... [LINK lib...] [USES target...])
#       a kelo_test that runs whole jobs: it depends on the programs and
#       plug-ins named in USES, has the source tree on its include path, and
#       is compiled with
#         KELO_ART_EXE, KELO_CHAINRUNNER, KELO_SIMULATE   the programs
#         KELO_PLUGIN_DIR  the folder every plug-in is placed in
#         KELO_FCL_DIR     the shipped job files (PYXCore/fcl)
#         KELO_FCL_PATH    the package's test/jobs, then KELO_FCL_DIR
#   kelo_benchmark(NAME SOURCES ... [LINK lib...])
#       a Google Benchmark executable under bin/
#   kelo_fuzz_target(NAME SOURCES ... [LINK lib...])
#       a libFuzzer target (the sources define LLVMFuzzerTestOneInput).  In
#       a fuzzing build (KELO_FUZZ, clang) it is the fuzzer fuzz/<NAME>; in
#       the ordinary builds it is <NAME>_regression, a test that replays
#       every input kept in fuzz/regressions/<NAME>/ beside the sources.  An
#       executable script fuzz/<NAME>.seeds, when present, makes the seed
#       corpus (scripts/fuzz runs it).

function(kelo_library NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_INCLUDE;LINK" ${ARGN})
  add_library(${NAME} SHARED ${ARG_SOURCES})
  if(ARG_PUBLIC_INCLUDE)
    target_include_directories(${NAME} PUBLIC ${ARG_PUBLIC_INCLUDE})
  endif()
  if(ARG_LINK)
    target_link_libraries(${NAME} PUBLIC ${ARG_LINK})
  endif()
endfunction()

function(kelo_algorithms PLUGIN)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(${PLUGIN}_algorithms STATIC ${ARG_SOURCES})
  target_include_directories(${PLUGIN}_algorithms PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_LINK)
    target_link_libraries(${PLUGIN}_algorithms PUBLIC ${ARG_LINK})
  endif()
endfunction()

function(kelo_plugin NAME)
  cmake_parse_arguments(ARG "" "CLASS;KIND;PACKAGE" "SOURCES;LINK" ${ARGN})
  foreach(req CLASS KIND PACKAGE)
    if(NOT ARG_${req})
      message(FATAL_ERROR "kelo_plugin(${NAME}): ${req} is required")
    endif()
  endforeach()
  if(NOT ARG_KIND MATCHES "^(module|source|service|generator)$")
    message(FATAL_ERROR "kelo_plugin(${NAME}): unknown plug-in kind '${ARG_KIND}'")
  endif()
  add_library(${NAME} SHARED ${ARG_SOURCES})
  if(ARG_LINK)
    target_link_libraries(${NAME} PUBLIC ${ARG_LINK})
  endif()
  set(loader_name lib${ARG_PACKAGE}_${ARG_CLASS}_${ARG_KIND}.so)
  add_custom_command(TARGET ${NAME} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE_NAME:${NAME}>
            $<TARGET_FILE_DIR:${NAME}>/${loader_name}
    VERBATIM)
endfunction()

function(kelo_program NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  if(ARG_LINK)
    target_link_libraries(${NAME} PRIVATE ${ARG_LINK})
  endif()
endfunction()

# LOCK: a resource the test's cases hold one at a time (ctest's
# RESOURCE_LOCK, e.g. the shared-memory segment they use); TIMEOUT: seconds
# a case may take.
function(kelo_test NAME)
  cmake_parse_arguments(ARG "" "LOCK;TIMEOUT" "SOURCES;LINK;ENVIRONMENT" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${ARG_LINK} GTest::gtest GTest::gtest_main)
  set(props)
  if(ARG_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_LOCK})
  endif()
  if(ARG_TIMEOUT)
    list(APPEND props TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(props)
    set(props PROPERTIES ${props})
  endif()
  gtest_discover_tests(${NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_MODE PRE_TEST
    ${props})
endfunction()

function(kelo_job_test NAME)
  cmake_parse_arguments(ARG "" "LOCK;TIMEOUT" "SOURCES;LINK;USES" ${ARGN})
  kelo_test(${NAME} SOURCES ${ARG_SOURCES} LINK ${ARG_LINK} LOCK ${ARG_LOCK} TIMEOUT ${ARG_TIMEOUT})
  target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  set(fcl_dir ${PROJECT_SOURCE_DIR}/PYXCore/fcl)
  target_compile_definitions(${NAME} PRIVATE
    KELO_ART_EXE="$<TARGET_FILE:art_exe>"
    KELO_CHAINRUNNER="$<TARGET_FILE:chainrunner>"
    KELO_SIMULATE="$<TARGET_FILE:kelo-simulate>"
    KELO_PLUGIN_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
    KELO_FCL_DIR="${fcl_dir}"
    KELO_FCL_PATH="${CMAKE_CURRENT_SOURCE_DIR}/test/jobs:${fcl_dir}")
  if(ARG_USES)
    add_dependencies(${NAME} ${ARG_USES})
  endif()
endfunction()

function(kelo_benchmark NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${ARG_LINK} benchmark::benchmark)
endfunction()

function(kelo_fuzz_target NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
  # scripts/fuzz finds the target's folder (seed script, regressions) here.
  file(WRITE ${PROJECT_BINARY_DIR}/fuzz/${NAME}.dir "${folder}\n")
  if(KELO_FUZZ)
    add_executable(${NAME} ${ARG_SOURCES})
    target_link_libraries(${NAME} PRIVATE ${ARG_LINK})
    target_link_options(${NAME} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    add_dependencies(kelo_fuzz_all ${NAME})
  else()
    kelo_test(${NAME}_regression
      SOURCES ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/testing/FuzzRegression.cc
      LINK ${ARG_LINK})
    target_compile_definitions(${NAME}_regression PRIVATE
      KELO_FUZZ_REGRESSIONS="${folder}/regressions/${NAME}")
  endif()
endfunction()
