# Runs bench_chainrunner_resources in its quick mode and checks the shape of
# its report: a peak memory for each job at each occupancy (and the whole
# menu's with a queue depth of 1), a row for each of the 2 processes of
# each job with its times alone and together, a start-up for each job, and
# the targets table with every figure judged; and bad options refused with
# status 2.
#
#   cmake -DPROGRAM=<bench_chainrunner_resources> -P CheckChainrunnerResources.cmake

if(NOT PROGRAM)
  message(FATAL_ERROR "CheckChainrunnerResources.cmake: PROGRAM is not set")
endif()

foreach(case "--processes;0=--processes needs a positive number"
             "--parts;memory,speed=--parts takes memory, parallel and startup"
             "--scales;2=--scales takes 1, 3 and 10"
             "--parallel-milliblocks;2=--parallel-milliblocks must be more than 2")
  string(REGEX MATCH "^(.*)=(.*)$" _ "${case}")
  set(args "${CMAKE_MATCH_1}")
  set(reason "${CMAKE_MATCH_2}")
  execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 2 OR NOT err MATCHES "${reason}")
    message(FATAL_ERROR "${args}: expected status 2 and \"${reason}\", got ${status}:\n${err}")
  endif()
endforeach()

execute_process(COMMAND ${PROGRAM} --quick RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "bench_chainrunner_resources --quick failed with status ${status}:\n${err}")
endif()

set(number "[0-9]+\\.?[0-9]*")
set(positive "[0-9]*[1-9][0-9]*\\.?[0-9]*|0\\.[0-9]*[1-9][0-9]*")

# Memory: job, occupancy, queue depth, 4 milliblocks, hits, MB per
# milliblock, peak MB (not zero), wall time.
foreach(row "main road +1x +[0-9]+" "main road +3x +[0-9]+" "main road +10x +[0-9]+"
            "whole menu +1x +[0-9]+" "whole menu +1x +1" "whole menu +3x +[0-9]+" "whole menu +10x +[0-9]+")
  if(NOT out MATCHES "\n${row} +4 +[1-9][0-9]+ +${number} +(${positive}) +${number}\n")
    message(FATAL_ERROR "no peak memory row matching \"${row}\"")
  endif()
endforeach()

# Many processes: both jobs, processes 0 and 1 with positive times alone and
# together, and the median slow-down.
foreach(job "main road" "whole menu")
  if(NOT out MATCHES "\n== ${job}: 2 processes at once against each alone [^\n]*\n[^\n]*\n\n[^\n]*\n +0 +[0-9]+ +(${positive}) +(${positive}) +(${positive})x\n +1 +[0-9]+ +(${positive}) +(${positive}) +(${positive})x\n +median +${number} +${number} +${number}x\n")
    message(FATAL_ERROR "no table of 2 processes for ${job}")
  endif()
endforeach()

# Start-up: both jobs, 2 runs, the steps and the total.
foreach(job "main road" "whole menu")
  if(NOT out MATCHES "\n${job} +2 +${number} +${number} +${number} +(${positive}) +${number} +${number} +(${positive}) +(${positive})\n")
    message(FATAL_ERROR "no start-up row for ${job}")
  endif()
endforeach()

# The targets: each judged figure with its verdict, the others with none.
foreach(row "whole menu: peak memory, 1x, queue depth [0-9]+ +${number} MB +<= 150.0 MB +(met|MISSED)"
            "whole menu: peak memory, 10x, queue depth [0-9]+ +${number} MB +-"
            "main road: peak memory, 1x, queue depth [0-9]+ +${number} MB +-"
            "main road: 2 processes, slow-down, median +${number}x +<= 1.30x +(met|MISSED)"
            "whole menu: 2 processes, slow-down, median +${number}x +<= 1.30x +(met|MISSED)"
            "whole menu: 2 processes, slow-down, max +${number}x +-"
            "whole menu: start-up, median +${number} ms +<= 100.0 ms +(met|MISSED)"
            "main road: start-up, median +${number} ms +-")
  if(NOT out MATCHES "\n  ${row}")
    message(FATAL_ERROR "no target row matching \"${row}\"")
  endif()
endforeach()
if(NOT out MATCHES "\n([0-9]+) met, ([0-9]+) missed\n")
  message(FATAL_ERROR "no count of the verdicts")
endif()
math(EXPR judged "${CMAKE_MATCH_1} + ${CMAKE_MATCH_2}")
if(NOT judged EQUAL 4)
  message(FATAL_ERROR "${judged} figures judged, 4 have targets")
endif()
