# The workbook link: a live LibreOffice Calc driven through UNO. The C++ headers of the UNO types
# used are generated here from the office's own type libraries.
set(PELMORA_OFFICE_DIR "/usr/lib/libreoffice" CACHE PATH
    "LibreOffice installation whose program/ and sdk/ folders the workbook link uses")
set(PELMORA_OFFICE_PROGRAM "${PELMORA_OFFICE_DIR}/program")
set(PELMORA_OFFICE_SDK "${PELMORA_OFFICE_DIR}/sdk")
find_program(PELMORA_CPPUMAKER cppumaker PATHS "${PELMORA_OFFICE_SDK}/bin" NO_DEFAULT_PATH
             REQUIRED)

set(PELMORA_UNO_TYPES
  com.sun.star.awt.XTopWindow
  com.sun.star.awt.XWindow
  com.sun.star.awt.XWindow2
  com.sun.star.beans.PropertyValue
  com.sun.star.beans.XPropertySet
  com.sun.star.bridge.BridgeFactory
  com.sun.star.bridge.XBridge
  com.sun.star.bridge.XBridgeFactory
  com.sun.star.connection.Connector
  com.sun.star.connection.NoConnectException
  com.sun.star.connection.XConnection
  com.sun.star.connection.XConnector
  com.sun.star.container.XEnumeration
  com.sun.star.container.XEnumerationAccess
  com.sun.star.container.XIndexAccess
  com.sun.star.container.XNamed
  com.sun.star.document.MacroExecMode
  com.sun.star.frame.Desktop
  com.sun.star.frame.XComponentLoader
  com.sun.star.frame.XController
  com.sun.star.frame.XDesktop
  com.sun.star.frame.XFrame
  com.sun.star.frame.XModel
  com.sun.star.frame.XStorable
  com.sun.star.lang.DisposedException
  com.sun.star.lang.IndexOutOfBoundsException
  com.sun.star.lang.XComponent
  com.sun.star.lang.XEventListener
  com.sun.star.lang.XMultiComponentFactory
  com.sun.star.lang.XTypeProvider
  com.sun.star.sheet.FormulaResult
  com.sun.star.sheet.CellFlags
  com.sun.star.sheet.XSheetOperation
  com.sun.star.sheet.XSpreadsheet
  com.sun.star.sheet.XSpreadsheetDocument
  com.sun.star.sheet.XSpreadsheetView
  com.sun.star.sheet.XSpreadsheets
  com.sun.star.table.CellContentType
  com.sun.star.table.XCell
  com.sun.star.text.XText
  com.sun.star.uno.DeploymentException
  com.sun.star.uno.XAggregation
  com.sun.star.uno.XComponentContext
  com.sun.star.uno.XWeak
  com.sun.star.util.XCloseable)

set(PELMORA_UNO_INCLUDE "${CMAKE_CURRENT_BINARY_DIR}/uno-include")
list(TRANSFORM PELMORA_UNO_TYPES PREPEND "-T" OUTPUT_VARIABLE _pelmora_uno_type_args)
add_custom_command(
  OUTPUT "${PELMORA_UNO_INCLUDE}/stamp"
  COMMAND "${PELMORA_CPPUMAKER}" -Gc "-O${PELMORA_UNO_INCLUDE}" ${_pelmora_uno_type_args}
          "${PELMORA_OFFICE_PROGRAM}/types.rdb" "${PELMORA_OFFICE_PROGRAM}/types/offapi.rdb"
  COMMAND "${CMAKE_COMMAND}" -E touch "${PELMORA_UNO_INCLUDE}/stamp"
  DEPENDS "${PELMORA_OFFICE_PROGRAM}/types.rdb" "${PELMORA_OFFICE_PROGRAM}/types/offapi.rdb"
  COMMENT "Generating the UNO headers of the workbook link"
  VERBATIM)
add_custom_target(pelmora_uno_headers DEPENDS "${PELMORA_UNO_INCLUDE}/stamp")

find_package(Threads REQUIRED)

# Compile and link flags as the office's SDK settings give them for Linux with gcc.
add_library(pelmora_uno_sdk INTERFACE)
add_dependencies(pelmora_uno_sdk pelmora_uno_headers)
target_include_directories(pelmora_uno_sdk SYSTEM INTERFACE
  "${PELMORA_UNO_INCLUDE}" "${PELMORA_OFFICE_SDK}/include")
target_compile_definitions(pelmora_uno_sdk INTERFACE LINUX UNX GCC CPPU_ENV=gcc3)
target_link_libraries(pelmora_uno_sdk INTERFACE
  "${PELMORA_OFFICE_SDK}/lib/libuno_cppuhelpergcc3.so"
  "${PELMORA_OFFICE_SDK}/lib/libuno_cppu.so"
  "${PELMORA_OFFICE_SDK}/lib/libuno_salhelpergcc3.so"
  "${PELMORA_OFFICE_SDK}/lib/libuno_sal.so"
  Threads::Threads)
target_link_options(pelmora_uno_sdk INTERFACE "LINKER:-rpath,${PELMORA_OFFICE_PROGRAM}")

add_library(pelmora_workbook STATIC
  ${CMAKE_CURRENT_LIST_DIR}/workbook.h
  ${CMAKE_CURRENT_LIST_DIR}/workbook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uno/files.h
  ${CMAKE_CURRENT_LIST_DIR}/uno/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uno/process.h
  ${CMAKE_CURRENT_LIST_DIR}/uno/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uno/watchdog.h
  ${CMAKE_CURRENT_LIST_DIR}/uno/watchdog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uno/connection.h
  ${CMAKE_CURRENT_LIST_DIR}/uno/connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uno/calc.h
  ${CMAKE_CURRENT_LIST_DIR}/uno/calc.cpp)
target_link_libraries(pelmora_workbook PUBLIC pelmora_scrape PRIVATE pelmora_uno_sdk)
# A static library hands its private link needs on to whoever links it.
target_link_options(pelmora_workbook INTERFACE "LINKER:-rpath,${PELMORA_OFFICE_PROGRAM}")
target_compile_definitions(pelmora_workbook PRIVATE
  PELMORA_OFFICE_PROGRAM="${PELMORA_OFFICE_PROGRAM}")
