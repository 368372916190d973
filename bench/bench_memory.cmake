# Memory and set-up time of a large network beside FANN's.
add_executable(bench_memory ${CMAKE_CURRENT_LIST_DIR}/bench_memory.cpp)
target_link_libraries(bench_memory PRIVATE qm_engine benchmark::benchmark doublefann)
target_include_directories(bench_memory PRIVATE ${CMAKE_SOURCE_DIR})
