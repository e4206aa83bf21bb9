# Writes THIRD-PARTY-NOTICES.txt for the package: for each stb header compiled into the program,
# its first line (name and version) and the licence text that the header carries at its end.
# Run as: cmake -DHEADERS=a.h;b.h -DOUTPUT=file -P third_party_notices.cmake
if(NOT HEADERS OR NOT OUTPUT)
    message(FATAL_ERROR "third_party_notices: HEADERS and OUTPUT are required")
endif()
set(text "Quenmira includes the following third-party software, compiled into quenmira.exe.\n")
foreach(header IN LISTS HEADERS)
    file(READ "${header}" source)
    string(FIND "${source}" "This software is available under 2 licenses" start)
    string(FIND "${source}" "\n" first_line_end)
    if(start EQUAL -1)
        message(FATAL_ERROR "third_party_notices: no licence text at the end of ${header}")
    endif()
    string(SUBSTRING "${source}" ${start} -1 licence)
    # The licence ends with the header's closing comment.
    string(FIND "${licence}" "*/" end REVERSE)
    if(end EQUAL -1)
        message(FATAL_ERROR "third_party_notices: the licence text of ${header} does not end")
    endif()
    string(SUBSTRING "${licence}" 0 ${end} licence)
    string(STRIP "${licence}" licence)
    string(SUBSTRING "${source}" 0 ${first_line_end} title)
    string(REGEX REPLACE "^[/* ]+" "" title "${title}")
    string(APPEND text "\n==============================================================================\n"
                       "${title}\n"
                       "==============================================================================\n"
                       "------------------------------------------------------------------------------\n"
                       "${licence}\n")
endforeach()
# Windows line ends, for the players' text editors.
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
