# The learning step beside FANN's incremental step, the error measure beside plain forward
# passes, and a headless training run beside its bare parts.
add_executable(bench_engine bench_engine.cpp)
target_link_libraries(bench_engine PRIVATE qm_engine benchmark::benchmark doublefann)
