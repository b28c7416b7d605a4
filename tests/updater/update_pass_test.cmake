# The passes run the headless update tool and the list maker as well.
add_dependencies(${target} rym_update)
