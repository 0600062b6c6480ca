# Lays out the package in STAGE (programs stripped, data files copied), writes
# the installer's file lists into NSIS_LISTS and the zip ZIP from the stage.
# cmake -D FILE_LIST=<PackageFiles.cmake> -D STAGE=<dir> -D NSIS_LISTS=<dir>
#       -D ZIP=<file> -P StagePackage.cmake
include(${FILE_LIST})

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
file(COPY ${PROGRAMS} ${DATA_FILES} DESTINATION ${STAGE})

# Symbols help no user and double the download.
if(STRIP)
    foreach(program IN LISTS PROGRAMS)
        get_filename_component(name ${program} NAME)
        execute_process(COMMAND ${STRIP} --strip-all ${STAGE}/${name}
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "Could not strip ${name}")
        endif()
    endforeach()
endif()

file(GLOB names RELATIVE ${STAGE} ${STAGE}/*)
list(SORT names)

# The installer installs exactly these files, and its uninstaller removes
# exactly these, so files the user added to the folder stay.
set(install_lines "")
set(uninstall_lines "")
foreach(name IN LISTS names)
    string(APPEND install_lines "File \"${name}\"\n")
    string(APPEND uninstall_lines "!insertmacro RemoveInstalledFile \"${name}\"\n")
endforeach()
file(WRITE ${NSIS_LISTS}/InstallFiles.nsh "${install_lines}")
file(WRITE ${NSIS_LISTS}/UninstallFiles.nsh "${uninstall_lines}")

get_filename_component(zip_dir ${ZIP} DIRECTORY)
file(MAKE_DIRECTORY ${zip_dir})
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip -- ${names}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "Could not write ${ZIP}")
endif()
