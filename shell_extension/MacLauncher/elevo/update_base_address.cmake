# elevo_check_update_base_address(<address>)
# The update web service's base address is compiled into a root-run tool as a
# C string and has the request's path appended to it: it must be "https://"
# and a host with an optional port, nothing more. Empty is allowed: that build
# never verifies an update.
function(elevo_check_update_base_address address)
    if(address STREQUAL "")
        message(WARNING "ELEVO_UPDATE_BASE_ADDRESS is empty: this build of elevo never verifies "
                        "an update, so it never installs one")
        return()
    endif()
    set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
    set(host "(${label}(\\.${label})*|\\[[0-9A-Fa-f:.]+\\])")
    if(NOT address MATCHES "^https://${host}(:([0-9][0-9]?[0-9]?[0-9]?[0-9]?))?$")
        message(FATAL_ERROR "ELEVO_UPDATE_BASE_ADDRESS is \"${address}\": it must be https:// "
                            "followed by a host and an optional port, such as "
                            "https://updates.example.com or https://updates.example.com:8443, "
                            "with no path, no quote and no backslash")
    endif()
    set(port "${CMAKE_MATCH_6}")
    if(NOT port STREQUAL "" AND (port LESS 1 OR port GREATER 65535))
        message(FATAL_ERROR "ELEVO_UPDATE_BASE_ADDRESS is \"${address}\": its port must lie "
                            "between 1 and 65535")
    endif()
endfunction()
