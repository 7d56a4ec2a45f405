# Read by ctest after the tests are listed. Tests named here run with no other
# test beside them, in any shard: one that measures the machine as a whole, say.
# None needs it today.
set(PORTICO_TESTS_ALONE
)
foreach(test IN LISTS PORTICO_TESTS_ALONE)
    set_tests_properties(${test} PROPERTIES RUN_SERIAL ON)
endforeach()
