# A publish is made while the headless update tool downloads.
add_dependencies(${target} rym_update)
