# Prints the user's variables as one JSON object, in the order they were first defined: name to
# {"value": text (at most 100 characters), "type": type name}. Works inside a function, so the user's own
# names (value, name, json, ...) are neither overwritten nor hidden.
#
# No value's text is built whole unless the value is known to be small: a text is built until it is long
# enough to be cut, so a variable holding millions of elements costs what its first hundred characters do.
def _norv_list_variables(namespace):
    import builtins
    import collections
    import gc
    import itertools
    import json
    import sys
    import types

    builtin_names = set(dir(builtins))
    system_names = {
        "__name__", "__doc__", "__package__", "__loader__", "__spec__", "__annotations__", "__cached__",
        "__file__", "__builtins__",
    }
    helper_modules = {"sys", "json", "base64", "tempfile", "os"}

    # Kinds whose text is small whatever they hold (none of them shows what it refers to).
    scalar_kinds = {
        type(None), bool, int, float, complex, range, type(Ellipsis), type(NotImplemented), memoryview,
        types.ModuleType, types.FunctionType, types.BuiltinFunctionType, types.MethodDescriptorType,
        types.WrapperDescriptorType, types.MethodWrapperType, types.GetSetDescriptorType,
        types.MemberDescriptorType, types.ClassMethodDescriptorType, types.CodeType, types.CellType,
    }
    # What an object and everything it refers to may come to and still be taken as small.
    small_size = 4096
    small_parts = 200
    small_length = 1000
    # A Counter's text lists its most common entries first, which takes a look at every entry: larger ones
    # are listed in their own order.
    counted_most = 50000

    # Modules that a value of their kinds implies are loaded already; not imported here for nothing.
    dataclasses = sys.modules.get("dataclasses")
    array = sys.modules.get("array")

    def small(value, left):
        # Whether the value with all it refers to is known small, so that its own text is too. `left`
        # counts the objects the look may still visit.
        kind = type(value)
        if kind is str or kind is bytes or kind is bytearray:
            return len(value) <= small_size
        if kind in scalar_kinds or isinstance(value, type):
            return True
        left[0] -= 1
        if left[0] < 0:
            return False
        try:
            # A collection's text may be made of its elements whatever it holds itself.
            if sys.getsizeof(value) > small_size or (hasattr(kind, "__len__") and len(value) > small_length):
                return False
            inner = gc.get_referents(value)
        except Exception:
            return False
        return all(small(part, left) for part in inner)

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

    def item(active):
        return lambda element, room: shown(element, room, active)

    def pair(active, named=False):
        # A mapping's entry, "key: value"; `named`, an attribute, "name=value".
        def render(element, room):
            part = element[0] + "=" if named else shown(element[0], room, active) + ": "
            if len(part) < room:
                part += shown(element[1], room - len(part), active)
            return part
        return render

    def entry(active):
        # A pair's text as a 2-tuple: "(key, value)".
        def render(element, room):
            part = "(" + shown(element[0], room - 1, active) + ", "
            if len(part) < room:
                part += shown(element[1], room - len(part), active)
            return part + ")"
        return render

    def joined(opening, elements, closing, limit, render):
        # The elements' texts between the brackets, built until the text is `limit` long: then an exact
        # beginning of it, ending in the separator.
        parts = []
        used = len(opening)
        for element in elements:
            if used >= limit:
                return opening + ", ".join(parts) + ", "
            part = render(element, limit - used)
            parts.append(part)
            used += len(part) + 2
        return opening + ", ".join(parts) + closing

    def attributes(value):
        # An object's attributes as (name, value): those of its __dict__, then its slots that are set.
        own = getattr(value, "__dict__", None)
        if type(own) is dict:
            for name, held in own.items():
                if type(name) is str:
                    yield name, held
        for kind in type(value).__mro__:
            slots = kind.__dict__.get("__slots__", ())
            for name in (slots,) if isinstance(slots, str) else slots:
                if name in ("__dict__", "__weakref__"):
                    continue
                if name.startswith("__") and not name.endswith("__"):
                    name = "_" + kind.__name__.lstrip("_") + name
                try:
                    held = getattr(value, name)
                except AttributeError:
                    continue
                yield name, held

    def named_tuple_repr(represent):
        # Whether `represent` is the repr that namedtuple() gives its classes.
        code = getattr(represent, "__code__", None)
        named_tuple_name = "namedtuple.<locals>.__repr__"
        return (code is not None and code.co_name == "__repr__" and code.co_filename == collections.__file__
                and getattr(code, "co_qualname", named_tuple_name) == named_tuple_name)

    def exception_args(value, limit, active):
        # BaseException's repr: the kind's name with its one argument, or with the tuple of them.
        name = type(value).__name__
        args = value.args
        if len(args) == 1:
            return name + "(" + shown(args[0], limit - len(name) - 1, active) + ")"
        return name + shown(args, limit - len(name), active)

    def exception_text(value, limit, active):
        # BaseException's str: nothing, its one argument's str, or the tuple of them.
        args = value.args
        if not args:
            return ""
        if len(args) > 1:
            return shown(args, limit, active)
        if type(value).__str__ is KeyError.__str__:
            return shown(args[0], limit, active)
        return text_of(args[0], limit, active)

    def structured(value, kind, represent, limit, active):
        # The text of a kind whose repr is built of what it holds, made as that repr makes it; None for
        # other kinds.
        if represent is collections.Counter.__repr__:
            name = kind.__name__
            if not value:
                return name + "()"
            entries = value.items()
            if len(value) <= counted_most:
                try:
                    # Every entry's text with its separator takes at least 6 characters.
                    entries = value.most_common(limit // 6 + 2)
                except TypeError:
                    pass
            return name + "(" + joined("{", entries, "}", limit - len(name) - 1, pair(active)) + ")"
        if issubclass(kind, tuple) and hasattr(kind, "_fields") and named_tuple_repr(represent):
            return joined(kind.__name__ + "(", zip(kind._fields, value), ")", limit, pair(active, named=True))
        if kind is types.MappingProxyType:
            inner = gc.get_referents(value)
            if len(inner) == 1:
                return "mappingproxy(" + shown(inner[0], limit - 13, active) + ")"
            return "mappingproxy(" + joined("{", value.items(), "}", limit - 13, pair(active)) + ")"
        if represent is types.SimpleNamespace.__repr__:
            name = "namespace" if kind is types.SimpleNamespace else kind.__name__
            entries = ((key, held) for key, held in vars(value).items() if type(key) is str)
            return joined(name + "(", entries, ")", limit, pair(active, named=True))
        if represent is BaseException.__repr__ and isinstance(value, BaseException):
            return exception_args(value, limit, active)
        if (dataclasses is not None and dataclasses.is_dataclass(value) and not isinstance(value, type)
                and kind.__dataclass_params__.repr and hasattr(represent, "__wrapped__")):
            entries = ((each.name, getattr(value, each.name))
                       for each in dataclasses.fields(value) if each.repr)
            return joined(kind.__qualname__ + "(", entries, ")", limit, pair(active, named=True))
        if array is not None and isinstance(value, array.array) and represent is array.array.__repr__:
            name = kind.__name__ + "('" + value.typecode + "'"
            if not value:
                return name + ")"
            head = value[:limit]
            if value.typecode in ("u", "w"):
                return name + ", " + quoted(head.tounicode(), limit, "") + ")"
            return name + ", " + joined("[", head.tolist(), "]", limit - len(name) - 2, item(active)) + ")"
        if represent in (collections.UserList.__repr__, collections.UserDict.__repr__,
                         collections.UserString.__repr__):
            return shown(value.data, limit, active)
        if represent is collections.ChainMap.__repr__:
            return joined(kind.__name__ + "(", value.maps, ")", limit, item(active))
        if kind is types.MethodType:
            function = value.__func__
            name = getattr(function, "__qualname__", None) or getattr(function, "__name__", None) or "?"
            opening = "<bound method " + str(name) + " of "
            return opening + shown(value.__self__, limit - len(opening), active) + ">"
        if kind is slice:
            return joined("slice(", (value.start, value.stop, value.step), ")", limit, item(active))
        return None

    def outline(value, kind, limit, active):
        # A value of a kind not known here that is not known small: its attributes, or the elements of a
        # sized collection, after the kind's name; built as far as its budget, never by its own repr.
        if isinstance(value, BaseException):
            return exception_args(value, limit, active)
        name = kind.__qualname__
        entries = attributes(value)
        first = next(entries, None)
        sized = hasattr(value, "__len__") and (hasattr(value, "__iter__") or hasattr(value, "__getitem__"))
        if first is None and sized:
            return name + "(" + joined("[", iter(value), "]", limit - len(name) - 1, item(active)) + ")"
        if first is None and not hasattr(value, "__dict__"):
            return "<" + name + " object>"
        entries = itertools.chain((first,) if first else (), entries)
        return joined(name + "(", entries, ")", limit, pair(active, named=True))

    def shown(value, limit, active):
        # repr(value) when it is shorter than `limit`; otherwise a text at least `limit` long whose first
        # `limit` characters are those of repr(value). Never more than that is built. A value of a kind not
        # known here is shown by its own repr only when it is known small; otherwise by its outline.
        kind = type(value)
        if kind is str:
            return quoted(value, limit, "")
        if kind is bytes:
            return quoted(value, limit, "b")
        if kind is bytearray:
            return "bytearray(" + quoted(value, limit, "b") + ")"
        if kind in scalar_kinds:
            return repr(value)
        represent = getattr(kind, "__repr__", None)
        if represent is str.__repr__:
            return quoted(value, limit, "")
        if represent is bytes.__repr__:
            return quoted(value, limit, "b")
        if represent is object.__repr__ or (isinstance(value, type) and represent is type.__repr__):
            return repr(value)
        container = represent in (list.__repr__, tuple.__repr__, dict.__repr__) or kind in (
            set, frozenset, collections.deque, collections.OrderedDict, collections.defaultdict,
            type({}.keys()), type({}.values()), type({}.items()))
        if id(value) in active:
            # A value inside itself, as repr marks it.
            if represent is list.__repr__ or kind is collections.deque:
                return "[...]"
            if represent is tuple.__repr__:
                return "(...)"
            if kind is collections.OrderedDict:
                return "..."
            if kind is collections.defaultdict:
                return "defaultdict(" + repr(value.default_factory) + ", {...})"
            if kind is types.SimpleNamespace:
                return "namespace(...)"
            if container:
                return "{...}"
            return "..."
        active.add(id(value))
        try:
            if not container:
                text = structured(value, kind, represent, limit, active)
                if text is not None:
                    return text
                if small(value, [small_parts]):
                    return repr(value)
                return outline(value, kind, limit, active)
            if represent is list.__repr__:
                return joined("[", value, "]", limit, item(active))
            if represent is tuple.__repr__:
                return joined("(", value, ",)" if len(value) == 1 else ")", limit, item(active))
            if kind is collections.OrderedDict:
                if not value:
                    return "OrderedDict()"
                if sys.version_info >= (3, 12):
                    return joined("OrderedDict({", value.items(), "})", limit, pair(active))
                return joined("OrderedDict([", value.items(), "])", limit, entry(active))
            if kind is collections.defaultdict:
                factory = shown(value.default_factory, limit - 12, active)
                return joined("defaultdict(" + factory + ", {", value.items(), "})", limit, pair(active))
            if represent is dict.__repr__:
                return joined("{", value.items(), "}", limit, pair(active))
            if kind is collections.deque:
                most = "" if value.maxlen is None else ", maxlen=" + str(value.maxlen)
                return joined("deque([", value, "]" + most + ")", limit, item(active))
            if kind is set or kind is frozenset:
                if not value:
                    return kind.__name__ + "()"
                if kind is set:
                    return joined("{", value, "}", limit, item(active))
                return joined("frozenset({", value, "})", limit, item(active))
            return joined(kind.__name__ + "([", value, "])", limit, item(active))
        finally:
            active.discard(id(value))

    def text_of(value, limit, active):
        # str(value) as `shown` gives repr(value): whole when shorter than `limit`, else an exact beginning
        # at least that long.
        kind = type(value)
        if kind is str:
            return value[:limit]
        printed = getattr(kind, "__str__", None)
        if printed is object.__str__:
            return shown(value, limit, active)
        if isinstance(value, BaseException):
            if printed in (BaseException.__str__, KeyError.__str__) or not small(value, [small_parts]):
                return exception_text(value, limit, active)
            return str(value)
        if kind is types.MappingProxyType:
            inner = gc.get_referents(value)
            if len(inner) == 1:
                return text_of(inner[0], limit, active)
        if small(value, [small_parts]):
            return str(value)
        return shown(value, limit, active)

    def cut(value):
        # str(value) cut to 100 characters, without making more of it than that.
        text = text_of(value, 101, set())
        if len(text) > 100:
            text = text[:97] + "..."
        return text

    try:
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
                text = cut(value)
            except Exception:
                text = "<unprintable>"
            listed[name] = {"value": text, "type": type(value).__name__}
        if more:
            listed["_more"] = {"value": str(more), "type": ""}
        print(json.dumps(listed, ensure_ascii=False))
    finally:
        # The helpers refer to one another: let them go now, and the cell's source with them, rather than at
        # the next collection of cycles.
        del small, quoted, item, pair, entry, joined, attributes, named_tuple_repr, exception_args
        del exception_text, structured, outline, shown, text_of, cut


try:
    _norv_list_variables(globals())
finally:
    del _norv_list_variables
