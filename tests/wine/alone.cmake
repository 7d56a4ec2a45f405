# Read by ctest after the tests are listed. Tests named first run with no other
# test beside them, in any shard: one that measures the machine as a whole, say.
# None needs it today.
set(PORTICO_TESTS_ALONE
)
foreach(test IN LISTS PORTICO_TESTS_ALONE)
    set_tests_properties(${test} PROPERTIES RUN_SERIAL ON)
endforeach()

# Tests that load the whole machine (Wine's HTTP library reads an endless
# answer at tens of MB/s): ctest counts each as four of its parallel slots, so
# fewer tests run beside them and none is starved of processor time.
set(PORTICO_TESTS_HEAVY
    [=[Pool.AHostWithEndlessHeadersCannotHoldTheOtherRequests]=]
    [=[Pool.StoppingDuringEndlessAnswersNeverWaitsOnTheNetwork]=]
    [=[Faults/BeaconRunAgainstHeaders.EachReportRunEndsWithinItsLimit/"/_fault/endless-headers"]=]
)
foreach(test IN LISTS PORTICO_TESTS_HEAVY)
    set_tests_properties("${test}" PROPERTIES PROCESSORS 4)
endforeach()
