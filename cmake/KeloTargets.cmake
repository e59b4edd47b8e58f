# One helper per kind of target, so that names, output places and test
# registration stay the same across the packages.
#
#   kelo_library(NAME SOURCES ... [PUBLIC_INCLUDE dir...] [LINK lib...])
#       a shared library lib<NAME>.so
#   kelo_plugin(NAME CLASS cls KIND module|source|service|generator
#               PACKAGE pkg SOURCES ... [LINK lib...])
#       a plug-in built as lib<NAME>.so and also placed in the library folder
#       under the name its loader looks for: lib<pkg>_<cls>_<KIND>.so
#   kelo_program(NAME SOURCES ... [LINK lib...])
#   kelo_test(NAME SOURCES ... [LINK lib...] [ENVIRONMENT VAR=value...])
#       a GoogleTest executable whose cases are registered one by one with ctest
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

function(kelo_test NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;ENVIRONMENT" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${ARG_LINK} GTest::gtest GTest::gtest_main)
  set(props)
  if(ARG_ENVIRONMENT)
    set(props PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_MODE PRE_TEST
    ${props})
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
