# Prints the user's variables as one JSON object, in the order they were first defined: name to
# {"value": text (at most 100 characters), "type": type name}. Works inside a function, so the user's own
# names (value, name, json, ...) are neither overwritten nor hidden.
def _norv_list_variables(namespace):
    import builtins
    import json
    import types

    builtin_names = set(dir(builtins))
    system_names = {
        "__name__", "__doc__", "__package__", "__loader__", "__spec__", "__annotations__", "__cached__",
        "__file__", "__builtins__",
    }
    helper_modules = {"sys", "json", "base64", "tempfile", "os"}
    listed = {}
    # At most this many are listed; "_more" (no user's name begins with "_") says how many more there are.
    shown = 1000
    more = 0
    for name, value in list(namespace.items()):
        if name in builtin_names or name in system_names or name.startswith("_"):
            continue
        if name in helper_modules and isinstance(value, types.ModuleType):
            continue
        try:
            if hasattr(value, "__module__"):
                continue
        except Exception:
            continue
        if len(listed) >= shown:
            more += 1
            continue
        try:
            text = str(value)
            if len(text) > 100:
                text = text[:97] + "..."
        except Exception:
            text = "<unprintable>"
        listed[name] = {"value": text, "type": type(value).__name__}
    if more:
        listed["_more"] = {"value": str(more), "type": ""}
    print(json.dumps(listed, ensure_ascii=False))


try:
    _norv_list_variables(globals())
finally:
    del _norv_list_variables
