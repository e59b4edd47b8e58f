# Runs bench_menu_efficiency in its quick mode and checks the shape of its
# report: every trigger's efficiency rows with all the injected events
# counted (found <= injected, covered <= found), every trigger and mask in
# the background table over the quick run's 2 milliblocks, the modules'
# processor times, and a bad option refused with status 2.
#
#   cmake -DPROGRAM=<bench_menu_efficiency> -P CheckMenuEfficiency.cmake

if(NOT PROGRAM)
  message(FATAL_ERROR "CheckMenuEfficiency.cmake: PROGRAM is not set")
endif()

execute_process(COMMAND ${PROGRAM} --jobs 0 RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "--jobs needs a positive number")
  message(FATAL_ERROR "--jobs 0: expected status 2 and the reason, got ${status}:\n${err}")
endif()

execute_process(COMMAND ${PROGRAM} --quick --jobs 2 RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "bench_menu_efficiency --quick failed with status ${status}:\n${err}")
endif()

string(REPLACE "\n" ";" lines "${out}")

# Efficiency rows: the row's name and the events the quick run injects.
set(rows "numu (17)=4" "nue (18)=4" "fastmm (19)=2" "SlowMMTrigger (20)=1" "SlowMonopoleSearch (20)=1"
  "shadow, moon (29)=2" "shadow, sun (30)=2"
  "shadow, moon (29), no prescale=2" "shadow, sun (30), no prescale=2")
foreach(entry IN LISTS rows)
  string(REGEX MATCH "^(.*)=([0-9]+)$" _ "${entry}")
  set(row "${CMAKE_MATCH_1}")
  set(expected "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "([().,])" "\\\\\\1" row_re "${row}")
  set(injected 0)
  set(found_lines 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^${row_re}  +(.+[^ ])  +([0-9]+)/([0-9]+)  +([0-9]+)  +([0-9.]+)")
      math(EXPR found_lines "${found_lines} + 1")
      set(found ${CMAKE_MATCH_2})
      set(n ${CMAKE_MATCH_3})
      set(covered ${CMAKE_MATCH_4})
      if(found GREATER n OR covered GREATER found OR n EQUAL 0)
        message(FATAL_ERROR "inconsistent counts in: ${line}")
      endif()
      math(EXPR injected "${injected} + ${n}")
    endif()
  endforeach()
  if(found_lines EQUAL 0)
    message(FATAL_ERROR "no efficiency row for ${row}")
  endif()
  if(NOT injected EQUAL expected)
    message(FATAL_ERROR "${row}: ${injected} injected events counted, ${expected} injected")
  endif()
endforeach()

if(NOT out MATCHES "\nbackground: 2 milliblocks, 0\\.010 s of data")
  message(FATAL_ERROR "no background summary for 2 milliblocks")
endif()
foreach(trigger_mask "numu +17" "nue +18" "fastmm +19" "slowmm +20" "search +20" "shadow +29" "shadow +30")
  if(NOT out MATCHES "\n${trigger_mask} +[0-9]+ +[<0-9]")
    message(FATAL_ERROR "no background rate for ${trigger_mask}")
  endif()
endforeach()
foreach(module source sort dbscan slowmm search shadow)
  if(NOT out MATCHES "\n${module} +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+\n")
    message(FATAL_ERROR "no processor time for module ${module}")
  endif()
endforeach()
