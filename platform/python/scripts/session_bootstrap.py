# Server side of the session protocol: one request line in, its result lines out.
# The protocol keeps private copies of standard input and output; the user's code gets an empty standard
# input and its file descriptor 1 goes to standard error, so it can neither eat nor forge request lines.
# The first argument, when given, is how many bytes of a request's printed output are kept.
import base64
import os
import sys
import tempfile
import traceback

_KEPT = 16 * 1024 * 1024


class _Bytes:
    """The binary side of the captured output (`sys.stdout.buffer`)."""

    def __init__(self, capture):
        self.capture = capture

    def write(self, data):
        data = bytes(data)
        self.capture.take(data)
        return len(data)

    def flush(self):
        self.capture.flush()


class _Capture:
    """Standard output of one request: the first `kept` bytes go to the file, the rest is only counted."""

    def __init__(self, handle, kept):
        self.handle = handle
        self.room = kept
        self.dropped = 0
        self.pieces = []
        self.pending = 0
        self.closed = False
        self.encoding = "utf-8"
        self.errors = "replace"
        self.buffer = _Bytes(self)

    def write(self, text):
        if not isinstance(text, str):
            raise TypeError("write() argument must be str, not " + type(text).__name__)
        self.take(text.encode("utf-8", "replace"))
        return len(text)

    def take(self, data):
        if self.room <= 0:
            self.dropped += len(data)
            return
        if len(data) > self.room:
            self.dropped += len(data) - self.room
            data = data[:self.room]
        self.room -= len(data)
        self.pieces.append(data)
        self.pending += len(data)
        if self.pending >= 65536:
            self.flush()

    def writelines(self, lines):
        for text in lines:
            self.write(text)

    def flush(self):
        if not self.pieces:
            return
        view = memoryview(b"".join(self.pieces))
        self.pieces = []
        self.pending = 0
        while view:
            view = view[os.write(self.handle, view):]

    def isatty(self):
        return False

    def writable(self):
        return True

    def readable(self):
        return False

    def fileno(self):
        raise OSError("the captured output has no file descriptor")

    def close(self):
        self.flush()


def _error_text(error):
    # The error as the protocol words it, then its traceback through the user's code only (the cells are
    # compiled under names beginning "<cell").
    frames = [frame for frame in traceback.extract_tb(error.__traceback__) if frame.filename.startswith("<cell")]
    lines = []
    if frames:
        lines.append("Traceback (most recent call last):\n")
        lines.extend(traceback.format_list(frames))
    lines.extend(traceback.format_exception_only(type(error), error))
    return "Error: " + str(error) + "\n" + "".join(lines).rstrip("\n")


# The weak references that drop a cell's source from linecache once no code made from it is left.
_sources = {}


def _compiled(code, name):
    # The cell's code, its source kept in linecache for the lines of a traceback, of this run or of a later
    # one through a function it defined, for as long as any code object made from it lives: a cell run again
    # and again leaves no copies of its source behind.
    import linecache
    import types
    import weakref

    compiled = compile(code, name, "exec")
    codes = [compiled]
    for each in codes:
        codes.extend(constant for constant in each.co_consts if isinstance(constant, types.CodeType))
    left = [len(codes)]

    def gone(_):
        left[0] -= 1
        if left[0] == 0:
            linecache.cache.pop(name, None)
            _sources.pop(name, None)

    _sources[name] = [weakref.ref(each, gone) for each in codes]
    linecache.cache[name] = (len(code), None, code.splitlines(True), name)
    return compiled


def _serve():
    kept = int(sys.argv[1]) if len(sys.argv) > 1 else _KEPT

    # Buffered: only the protocol reads this copy, so reading ahead cannot take a line from anyone, and a
    # line costs one read rather than one per byte.
    requests = os.fdopen(os.dup(0), "rb")
    replies = os.dup(1)
    empty = os.open(os.devnull, os.O_RDONLY)
    os.dup2(empty, 0)
    os.close(empty)
    os.dup2(2, 1)
    sys.stdin = open(os.devnull, "r")

    def write(data):
        view = memoryview(data)
        while view:
            view = view[os.write(replies, view):]

    def line(text):
        return (text.replace("\n", " ") + "\n").encode("utf-8", "replace")

    def send(text):
        write(line(text))

    def result(tag, request_id, data):
        # Base64 is ASCII without line breaks: the line is put together as bytes.
        return tag + request_id.encode("utf-8", "replace") + b":" + base64.b64encode(data) + b"\n"

    def captured(handle, capture):
        # What the code printed, as a text-mode read gives it back (line ends made "\n"), with a closing line
        # saying how much was dropped.
        capture.flush()
        size = os.fstat(handle).st_size
        pieces = []
        at = 0
        while at < size:
            piece = os.pread(handle, size - at, at)
            if not piece:
                break
            pieces.append(piece)
            at += len(piece)
        data = b"".join(pieces)
        if not data.isascii():
            data = data.decode("utf-8", "replace").encode("utf-8")
        if b"\r" in data:
            data = data.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
        dropped = capture.dropped
        if len(data) > kept:
            # Malformed bytes made into replacement characters can grow it.
            dropped += len(data) - kept
            data = data[:kept]
        if dropped:
            end = b"" if data.endswith(b"\n") else b"\n"
            data += end + ("[output cut: %d more bytes were printed and not kept]\n" % dropped).encode()
        return data

    def blank(data):
        return not data.strip() and (data.isascii() or not data.decode("utf-8", "replace").strip())

    def scratch():
        # The file a request prints into: an unnamed one in the temporary folder, which goes when it is
        # closed (a named one where the system cannot make that). Made and dropped in microseconds, where
        # creating and deleting a named file can take longer than the rest of a request.
        if hasattr(os, "O_TMPFILE"):
            try:
                return os.open(tempfile.gettempdir(), os.O_TMPFILE | os.O_RDWR, 0o600), None
            except OSError:
                pass
        return tempfile.mkstemp(suffix=".out")

    namespace = {"__name__": "__main__"}
    cells = 0
    send("PYTHON_READY")
    while True:
        raw = requests.readline()
        if not raw:
            break
        text = raw.decode("utf-8", "replace").rstrip("\r\n")
        if not text.startswith("EXEC_BASE64:"):
            continue
        try:
            request_id, data = text.split(":", 2)[1:]
            code = base64.b64decode(data).decode("utf-8")
            send("EXEC_START:" + request_id)
            cells += 1
            name = "<cell %d>" % cells
            handle, path = scratch()
            saved = sys.stdout
            capture = _Capture(handle, kept)
            try:
                printed = b""
                error_text = None
                try:
                    sys.stdout = capture
                    try:
                        exec(_compiled(code, name), namespace)
                    finally:
                        sys.stdout = saved
                except Exception as error:
                    sys.stdout = saved
                    error_text = _error_text(error)
                printed = captured(handle, capture)
                # What the code printed before an error is kept beside it.
                if blank(printed):
                    reply = line("EXEC_OUTPUT:" + request_id + ":") if error_text is None else b""
                else:
                    reply = result(b"EXEC_OUTPUT:", request_id, printed)
                if error_text is not None:
                    reply += result(b"EXEC_ERROR:", request_id, error_text.encode("utf-8", "replace")[:kept])
                printed = None
            finally:
                os.close(handle)
                if path is not None:
                    try:
                        os.unlink(path)
                    except OSError:
                        pass
            # The results and the end line leave together.
            write(reply + line("EXEC_END:" + request_id))
        except Exception as error:
            send("SYSTEM_ERROR:" + str(error))


_serve()
