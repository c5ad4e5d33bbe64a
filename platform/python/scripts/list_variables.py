# Prints the user's variables as one JSON object, in the order they were first defined: name to
# {"value": text (at most 100 characters), "type": type name}. Works inside a function, so the user's own
# names (value, name, json, ...) are neither overwritten nor hidden.
def _norv_list_variables(namespace):
    import builtins
    import collections
    import json
    import types

    builtin_names = set(dir(builtins))
    system_names = {
        "__name__", "__doc__", "__package__", "__loader__", "__spec__", "__annotations__", "__cached__",
        "__file__", "__builtins__",
    }
    helper_modules = {"sys", "json", "base64", "tempfile", "os"}

    class Shown:
        """Stands in a copy of a container for an element whose text is made already."""

        __slots__ = ("text",)

        def __init__(self, text):
            self.text = text

        def __repr__(self):
            return self.text

    def quoted(value, limit, prefix):
        # A string's or bytes' repr made from its first `limit` characters; the quote is the one the whole
        # value's repr takes.
        head = value[:limit] if len(value) > limit else value
        text = repr(bytes(head) if type(head) is bytearray else head)
        if head is value or len(head) == len(value):
            return text
        single, double = ("'", '"') if isinstance(value, str) else (b"'", b'"')
        quote = '"' if single in value and double not in value else "'"
        at = len(prefix)
        if text[at] != quote:
            # The head has neither quote in it: only the quotes differ.
            text = prefix + quote + text[at + 1:-1] + quote
        return text

    def joined(opening, elements, closing, limit, active, pairs=False):
        # The elements' texts between the brackets, built until the text is `limit` long: then an exact
        # beginning of it, ending in the separator.
        parts = []
        used = len(opening)
        for element in elements:
            if used >= limit:
                return opening + ", ".join(parts) + ", "
            if pairs:
                key = shown(element[0], limit - used, active)
                part = key + ": "
                if used + len(part) < limit:
                    part += shown(element[1], limit - used - len(part), active)
            else:
                part = shown(element, limit - used, active)
            parts.append(part)
            used += len(part) + 2
        return opening + ", ".join(parts) + closing

    def copied(make, elements, limit, active, pairs=False):
        # A container whose repr is its own: a copy of its first elements, standing for their texts, gives
        # it. Taken until the texts alone pass `limit` by a separator, so the copy's text begins as the
        # whole one does for at least `limit` characters.
        taken = []
        used = 0
        for element in elements:
            if used >= limit + 2:
                break
            if pairs:
                key = Shown(shown(element[0], max(limit - used, 1), active))
                value = Shown(shown(element[1], max(limit - used - len(key.text) - 2, 1), active))
                taken.append((key, value))
                used += len(key.text) + len(value.text) + 4
            else:
                text = shown(element, max(limit - used, 1), active)
                taken.append(Shown(text))
                used += len(text) + 2
        return repr(make(taken))

    def shown(value, limit, active, nested=True):
        # repr(value) when it is shorter than `limit`; otherwise a text at least `limit` long whose first
        # `limit` characters are those of repr(value). Never more than that is built. Not nested, a value of
        # no kind known here gives None.
        kind = type(value)
        if kind is str:
            return quoted(value, limit, "")
        if kind is bytes:
            return quoted(value, limit, "b")
        if kind is bytearray:
            return "bytearray(" + quoted(value, limit, "b") + ")"
        represent = getattr(kind, "__repr__", None)
        container = represent in (list.__repr__, tuple.__repr__, dict.__repr__) or kind in (
            set, frozenset, collections.deque, collections.OrderedDict, collections.defaultdict,
            type({}.keys()), type({}.values()), type({}.items()))
        if not container:
            return repr(value) if nested else None
        if id(value) in active:
            # A container inside itself, as repr marks it.
            if represent is list.__repr__ or kind is collections.deque:
                return "[...]"
            if represent is tuple.__repr__:
                return "(...)"
            if kind is collections.OrderedDict:
                return "..."
            if kind is collections.defaultdict:
                return "defaultdict(" + repr(value.default_factory) + ", {...})"
            return "{...}"
        active.add(id(value))
        try:
            if represent is list.__repr__:
                return joined("[", value, "]", limit, active)
            if represent is tuple.__repr__:
                return joined("(", value, ",)" if len(value) == 1 else ")", limit, active)
            if kind is collections.OrderedDict:
                return copied(collections.OrderedDict, value.items(), limit, active, pairs=True)
            if kind is collections.defaultdict:
                factory = value.default_factory
                return copied(lambda taken: collections.defaultdict(factory, taken), value.items(), limit,
                              active, pairs=True)
            if represent is dict.__repr__:
                return joined("{", value.items(), "}", limit, active, pairs=True)
            if kind is collections.deque:
                most = value.maxlen
                return copied(lambda taken: collections.deque(taken, most), value, limit, active)
            if kind is set or kind is frozenset:
                if not value:
                    return kind.__name__ + "()"
                if kind is set:
                    return joined("{", value, "}", limit, active)
                return joined("frozenset({", value, "})", limit, active)
            return joined(kind.__name__ + "([", value, "])", limit, active)
        finally:
            active.discard(id(value))

    def text_of(value):
        # str(value) cut to 100 characters, without making more of it than that. The kinds known here have
        # a str() that is their repr.
        if type(value) is str:
            text = value[:101]
        else:
            text = shown(value, 101, set(), nested=False)
            if text is None:
                text = str(value)
        if len(text) > 100:
            text = text[:97] + "..."
        return text

    listed = {}
    # At most this many are listed; "_more" (no user's name begins with "_") says how many more there are.
    shown_names = 1000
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
        if len(listed) >= shown_names:
            more += 1
            continue
        try:
            text = text_of(value)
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
