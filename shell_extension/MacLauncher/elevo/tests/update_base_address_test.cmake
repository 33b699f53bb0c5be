# Runs the update service address check on each case in a cmake of its own,
# as a configuration would, and checks that it passes, warns or fails.
#   cmake -DCHECK_MODULE=<update_base_address.cmake> -P update_base_address_test.cmake
if(ONE_CASE)
    include(${CHECK_MODULE})
    elevo_check_update_base_address("${ADDRESS}")
    return()
endif()

# Each case: the expected outcome, then the address ("<backslash>" stands for
# one, which a list cannot hold at the end of an entry).
set(cases
    "accepted|https://updates.example.com"
    "accepted|https://updates.example.com:8443"
    "accepted|https://127.0.0.1:44380"
    "accepted|https://[::1]:8443"
    "accepted|https://localhost"
    "warned|"
    "refused|http://updates.example.com"
    "refused|updates.example.com"
    "refused|https://"
    "refused|https://updates.example.com/"
    "refused|https://updates.example.com/api"
    "refused|https://updates.example.com?x=1"
    "refused|https://updates.example.com#top"
    "refused|https://user@updates.example.com"
    "refused|https://updates.example.com:"
    "refused|https://updates.example.com:0"
    "refused|https://updates.example.com:65536"
    "refused|https://updates.example.com:123456"
    "refused|https://updates..example.com"
    "refused|https://-updates.example.com"
    "refused|https://updates example.com"
    "refused| https://updates.example.com"
    "refused|https://updates.example.com<backslash>"
    "refused|https://updates<backslash>.example.com"
    "refused|https://updates.example.com\"")
set(failures 0)
foreach(case IN LISTS cases)
    string(FIND "${case}" "|" bar)
    string(SUBSTRING "${case}" 0 ${bar} expected)
    math(EXPR start "${bar} + 1")
    string(SUBSTRING "${case}" ${start} -1 address)
    string(REPLACE "<backslash>" "\\" address "${address}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DCHECK_MODULE=${CHECK_MODULE} -DONE_CASE=ON "-DADDRESS=${address}"
                -P ${CMAKE_CURRENT_LIST_FILE}
        RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
    if(NOT result EQUAL 0)
        set(outcome refused)
        if(NOT errors MATCHES "ELEVO_UPDATE_BASE_ADDRESS is")
            message(SEND_ERROR "[${address}]: refused without saying why: ${errors}")
        endif()
    elseif(errors MATCHES "never verifies")
        set(outcome warned)
    else()
        set(outcome accepted)
    endif()
    if(NOT outcome STREQUAL expected)
        message(SEND_ERROR "[${address}]: ${outcome}, expected ${expected}")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} address cases went wrong")
endif()
