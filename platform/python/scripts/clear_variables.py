# Deletes the user's names from the session's namespace; names beginning with an underscore, built-in
# names and the module's own names stay. Works inside a function so it leaves no names of its own.
def _norv_clear(namespace):
    import builtins

    kept = set(dir(builtins)) | {
        "__name__", "__doc__", "__package__", "__loader__", "__spec__", "__annotations__", "__cached__",
        "__file__",
    }
    names = [name for name in list(namespace) if name not in kept and not name.startswith("_")]
    for name in names:
        del namespace[name]


try:
    _norv_clear(globals())
finally:
    del _norv_clear
print("Python session restarted. All user variables cleared.")
