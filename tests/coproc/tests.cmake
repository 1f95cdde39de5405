# The coprocessors live in their own library until the machine reaches them
# through their operations tables.
target_link_libraries(${_t} PRIVATE lumenforge_coproc)
