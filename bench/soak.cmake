# The long soak of whole runs. It drives the whole program through the end-to-end harness, so it
# is defined beside that harness (tests/e2e includes this file); bench/soak.sh builds and runs it.
add_executable(soak_run ${PROJECT_SOURCE_DIR}/bench/soak_run.cpp)
target_link_libraries(soak_run PRIVATE pelmora_e2e)
set_target_properties(soak_run PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
