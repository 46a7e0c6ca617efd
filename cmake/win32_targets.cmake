# The Windows products: the Win32 platform units and RZ740COMMANDLIB_win32.dll
# (with its import library), and, when cross-compiling, wine as the emulator
# that runs the Windows programs of the test suite.

# The Win32 seams, apart from the DLL's own platform unit.
add_library(rz740_win32_platform STATIC
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_common.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_serial.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_port_devices.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_hid.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_usb.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_text.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_platform.cpp)
# It uses rz740_core's headers but does not link it: whoever links this
# library links rz740_core too (the DLL as a whole archive). The system
# libraries are its own business (still linked into whatever links it).
target_link_libraries(rz740_win32_platform PUBLIC rz740_internal PRIVATE setupapi hid)

# The product. The exports live in rz740_core, a static library: the whole
# archive is linked so that all 77 are in; the .def file fixes the export
# table to exactly those names, undecorated (cdecl).
set(RZ740_DEF_FILE ${PROJECT_SOURCE_DIR}/src/api/RZ740COMMANDLIB_win32.def)
add_library(RZ740COMMANDLIB_win32 SHARED
    ${PROJECT_SOURCE_DIR}/src/platform/win32/win32_system_platform.cpp
    ${RZ740_DEF_FILE})
target_link_libraries(RZ740COMMANDLIB_win32 PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,rz740_core>" rz740_win32_platform)
set_target_properties(RZ740COMMANDLIB_win32 PROPERTIES
    PREFIX ""
    IMPORT_PREFIX ""
    IMPORT_SUFFIX ".lib"
    LINK_DEPENDS ${RZ740_DEF_FILE})
if(MINGW)
    # No libgcc, libstdc++ or winpthread DLL at run time.
    target_link_options(RZ740COMMANDLIB_win32 PRIVATE -static -static-libgcc -static-libstdc++)
endif()

# Windows programs of the test suite run under wine, in a prefix of their own
# inside the build tree (tests/win32 holds the Windows-only tests).
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(RZ740_WINE wine)
    if(RZ740_WINE)
        set(RZ740_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${RZ740_WINEPREFIX})
        # Make the prefix now (once), so that no test discovery at build time waits for it.
        execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --init RESULT_VARIABLE rz740_wine_status)
        if(NOT rz740_wine_status EQUAL 0)
            message(WARNING "the wine prefix ${RZ740_WINEPREFIX} could not be made; Windows tests will fail")
        endif()
    endif()
endif()
