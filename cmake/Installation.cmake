# Where `cmake --install` puts each deliverable, relative to the prefix, so that
# --prefix and DESTDIR move all of it: our shared libraries in a folder of their
# own, the programs the server starts in another. Every installed library finds
# the others by a RUNPATH relative to its own folder.
include(GNUInstallDirs)
set(PELLORAN_INSTALL_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR}/pelloran)
set(PELLORAN_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/pelloran)
# GNOME Files loads the extension modules in this folder under the library
# folder; the plug-in bundle goes beside our module there.
set(MISTRANE_NAUTILUS_EXTENSION_DIR ${CMAKE_INSTALL_LIBDIR}/nautilus/extensions-4)
# The folders the installation makes are writable by their owner only,
# whatever the installing user's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# pelloran_install(<target> DESTINATION <folder relative to the prefix>)
# Installs a program, or a library or module that loads ours from the library
# folder; the package build makes every target installed this way.
function(pelloran_install target)
    cmake_parse_arguments(I "" "DESTINATION" "" ${ARGN})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
        file(RELATIVE_PATH up /${I_DESTINATION} /${PELLORAN_INSTALL_LIBRARY_DIR})
        if(up STREQUAL "")
            set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
        else()
            set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${up}")
        endif()
    endif()
    install(TARGETS ${target} LIBRARY DESTINATION ${I_DESTINATION} RUNTIME DESTINATION ${I_DESTINATION})
    set_property(GLOBAL APPEND PROPERTY PELLORAN_INSTALLED_TARGETS ${target})
endfunction()
