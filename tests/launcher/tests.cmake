target_link_libraries(${_t} PRIVATE kestrel_model)
