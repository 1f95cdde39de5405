# The title layer's tests link the title library itself.
target_link_libraries(${_t} PRIVATE starward_title)
