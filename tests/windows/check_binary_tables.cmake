# Checks the export and import tables of the Windows DLLs with objdump -p:
# zek_YB62.dll exports GetFactoryLASystem alone, yb62.dll the package's five
# routines, and no DLL imports anything but system DLLs and the services.
#   cmake -DOBJDUMP=<objdump> -DBIN=<dir of the DLLs> -P check_binary_tables.cmake
cmake_minimum_required(VERSION 3.20)
set(system_dlls KERNEL32.dll msvcrt.dll ADVAPI32.dll USER32.dll)
set(failures "")

function(read_tables dll exports_out imports_out)
  execute_process(COMMAND ${OBJDUMP} -p ${BIN}/${dll} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${dll}")
  endif()
  # Exported names: the lines of the name pointer table, "[   n] name".
  set(exports "")
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${text}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
  foreach(e ${entries})
    string(REGEX REPLACE "\\[ *[0-9]+\\] " "" name "${e}")
    list(APPEND exports "${name}")
  endforeach()
  string(REGEX MATCHALL "DLL Name: [^\n]+" names "${text}")
  set(imports "")
  foreach(n ${names})
    string(REPLACE "DLL Name: " "" n "${n}")
    list(APPEND imports "${n}")
  endforeach()
  set(${exports_out} "${exports}" PARENT_SCOPE)
  set(${imports_out} "${imports}" PARENT_SCOPE)
endfunction()

function(expect_exports dll)
  read_tables(${dll} exports imports)
  list(SORT exports)
  set(wanted ${ARGN})
  list(SORT wanted)
  message(STATUS "${dll} exports: ${exports}")
  message(STATUS "${dll} imports: ${imports}")
  if(NOT exports STREQUAL wanted)
    set(failures "${failures}${dll} exports [${exports}], expected [${wanted}]\n" PARENT_SCOPE)
  endif()
  foreach(i ${imports})
    if(NOT i IN_LIST system_dlls AND NOT i STREQUAL "zek_services.dll")
      set(failures "${failures}${dll} imports ${i}, which is not a system DLL\n" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

expect_exports(zek_YB62.dll GetFactoryLASystem)
expect_exports(yb62.dll WT83AD YB62AD YB62BD YB62CD YB62ID)
expect_exports(zek_services.dll
    _ZN11ZEKServices10FreeStringEPc _ZN11ZEKServices15DuplicateStringEPKc
    _ZN11ZEKServices19GetDLLVersionNumberEPKcPc _ZN11ZEKServices22CheckValidStringOptionEPKcS1_
    _ZN11ZEKServices23CreateTemporaryFileNameERPcPKc _ZN11ZEKServices23DeleteTemporaryFileNameERPc)
# The plug-in reaches the services through zek_services.dll; the package
# alone and the services import system DLLs only.
foreach(dll yb62.dll zek_services.dll)
  read_tables(${dll} exports imports)
  if("zek_services.dll" IN_LIST imports)
    set(failures "${failures}${dll} imports zek_services.dll\n")
  endif()
endforeach()
read_tables(zek_YB62.dll exports imports)
if(NOT "zek_services.dll" IN_LIST imports)
  set(failures "${failures}zek_YB62.dll does not import zek_services.dll\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
