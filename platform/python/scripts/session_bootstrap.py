# Server side of the session protocol: one request line in, its result lines out.
# The protocol keeps private copies of standard input and output; the user's code gets an empty standard
# input, and its file descriptors 1 and 2 go through a pipe that passes the beginning of each request's writes
# on to standard error, so it can neither eat nor forge request lines, nor flood the one who reads them.
# The first argument, when given, is how many bytes of a request's printed output are kept.
import atexit
import base64
import fcntl
import io
import os
import queue
import select
import sys
import tempfile
import threading
import traceback

_KEPT = 16 * 1024 * 1024


class _Sink(io.FileIO):
    """The writing end of a request's output pipe. Its reader starts with the first write or when the
    descriptor is handed out, so a request that prints nothing costs no thread's time."""

    def __init__(self, descriptor, capture):
        super().__init__(descriptor, "w")
        self.capture = capture

    def write(self, data):
        if self.capture.room <= 0:
            # Past the cap what the code prints is only counted: the pipe and its reader are spared a flood.
            size = memoryview(data).nbytes
            self.capture.skipped += size
            return size
        self.capture.begin()
        return super().write(data)

    def fileno(self):
        self.capture.begin()
        return super().fileno()


class _Flushing(io.BufferedWriter):
    """Writes what it holds before it hands its descriptor out, so a child given it (a subprocess writing to
    `sys.stdout`) writes after the cell's earlier prints."""

    def fileno(self):
        self.flush()
        return super().fileno()


class _Output(io.TextIOWrapper):
    """A request's `sys.stdout`: a real file on a pipe, so that it can be reconfigured, wrapped anew or handed
    to a child."""

    def fileno(self):
        self.flush()
        return super().fileno()


class _Capture:
    """Standard output of one request: a pipe whose reader keeps the first `kept` bytes in the file and only
    counts the rest."""

    def __init__(self, handle, kept, drain):
        self.handle = handle
        self.room = kept
        # Counted by the reader, and by the code's own writes once the file is full.
        self.dropped = 0
        self.skipped = 0
        self.drain = drain
        self.source, sink = os.pipe()
        try:
            # Room for a large write at once: the writer and the reader take turns less often.
            fcntl.fcntl(sink, fcntl.F_SETPIPE_SZ, 1 << 20)
        except (AttributeError, OSError):
            pass
        self.stream = None
        self.started = False
        self.ended = False
        try:
            self.stream = _Output(_Flushing(_Sink(sink, self), 65536), encoding="utf-8", errors="replace",
                                  write_through=True)
        except BaseException:
            os.close(sink)
            os.close(self.source)
            raise

    def begin(self):
        if not self.started and not self.ended:
            self.started = True
            self.drain.begin(self)

    def take(self, data):
        # On the reader's thread.
        if self.room <= 0:
            self.dropped += len(data)
            return
        if len(data) > self.room:
            self.dropped += len(data) - self.room
            data = data[:self.room]
        view = memoryview(data)
        try:
            while view:
                written = os.write(self.handle, view)
                self.room -= written
                view = view[written:]
        except OSError:
            # The file cannot take more (a full disk): the rest is counted.
            self.dropped += len(view)
            self.room = 0

    def settle(self, current):
        # What the code left as standard output (its own wrapper, perhaps) gives up what it holds.
        for stream in (current, self.stream):
            try:
                stream.flush()
            except Exception:
                pass

    def finish(self):
        # Every write of the code has reached the pipe: the reader takes what is in it and lets it go. A child
        # that still holds the pipe finds it closed.
        if self.ended:
            return
        try:
            self.stream.close()
        except Exception:
            pass
        self.ended = True
        if self.started:
            self.drain.end()
        os.close(self.source)


class _Drain:
    """The reader of the requests' output pipes, on a thread of its own so that nothing the code or its
    children write waits for the request to end."""

    def __init__(self):
        self.jobs = queue.SimpleQueue()
        self.done = queue.SimpleQueue()
        self.stop, self.stopping = os.pipe()
        self.stopped = False
        threading.Thread(target=self.run, name="output drain", daemon=True).start()

    def begin(self, capture):
        self.jobs.put(capture)

    def end(self):
        os.write(self.stopping, b"x")
        self.done.get()

    def run(self):
        while True:
            capture = self.jobs.get()
            self.stopped = False
            try:
                self.read(capture)
            except Exception:
                pass
            if not self.stopped:
                os.read(self.stop, 1)
            self.done.put(None)

    def read(self, capture):
        # Until every writer has closed the pipe, or the request has ended; then what the pipe holds, and no
        # more: a child that writes on would keep the request from ending.
        source = capture.source
        poller = select.poll()
        poller.register(source, select.POLLIN)
        poller.register(self.stop, select.POLLIN)
        left = -1
        while True:
            if not self.stopped:
                ready = [fd for fd, _ in poller.poll()]
                if self.stop in ready:
                    os.read(self.stop, 1)
                    self.stopped = True
                    os.set_blocking(source, False)
                    try:
                        left = fcntl.fcntl(source, fcntl.F_GETPIPE_SZ)
                    except (AttributeError, OSError):
                        left = 1 << 20
                elif source not in ready:
                    continue
            try:
                data = os.read(source, 1 << 20 if left < 0 else max(1, min(left, 1 << 20)))
            except BlockingIOError:
                return
            if not data:
                return
            capture.take(data)
            if self.stopped:
                left -= len(data)
                if left <= 0:
                    return


class _Errors:
    """The code's standard error and its descriptor 1, and its children's: a pipe whose reader passes the
    beginning of what each request writes on to the process's standard error and only counts the rest, so
    that a flood costs the reader of that stream a few lines."""

    LINES = 100
    BYTES = 65536

    def __init__(self, target):
        self.target = target
        # Held while bytes are taken out of the pipe and passed on: what a request wrote is counted for it,
        # and its beginning leaves before the note on the rest.
        self.lock = threading.Lock()
        self.lines = 0
        self.passed = 0
        self.left_lines = 0
        self.left_bytes = 0
        self.left_open = False
        # Whether what was passed on ends within a line.
        self.line_open = False
        self.source, self.sink = os.pipe()
        os.set_blocking(self.source, False)
        threading.Thread(target=self.run, name="error drain", daemon=True).start()

    def run(self):
        while True:
            try:
                select.select([self.source], [], [])
            except InterruptedError:
                continue
            except (OSError, ValueError):
                return
            with self.lock:
                if not self.drain(1):
                    return

    def drain(self, reads):
        # Takes what is in the pipe now, in at most `reads` reads, so that a child writing on and on cannot
        # hold the reader; False once every writer has closed the pipe.
        for _ in range(reads):
            try:
                data = os.read(self.source, 1 << 20)
            except InterruptedError:
                continue
            except BlockingIOError:
                return True
            except OSError:
                return False
            if not data:
                return False
            try:
                self.take(data)
            except Exception:
                pass
        return True

    def take(self, data):
        end = 0
        while self.lines < self.LINES and self.passed < self.BYTES and end < len(data):
            limit = min(len(data), end + self.BYTES - self.passed)
            at = data.find(b"\n", end, limit)
            stop = limit if at < 0 else at + 1
            self.passed += stop - end
            end = stop
            if at >= 0:
                self.lines += 1
        if end < len(data):
            self.left_bytes += len(data) - end
            self.left_lines += data.count(b"\n", end)
            self.left_open = not data.endswith(b"\n")
        if end:
            self.line_open = data[end - 1] != 10
        self.write(memoryview(data)[:end])

    def write(self, data):
        try:
            while data:
                data = data[os.write(self.target, data):]
        except OSError:
            pass

    def finish(self):
        # A request ended: what it wrote is in the pipe and counts for it, what it left out is told, and the
        # next one has a beginning of its own. What a child still writes counts for the next.
        try:
            sys.stderr.flush()
        except Exception:
            pass
        with self.lock:
            # A read takes all a pipe holds, up to its size.
            self.drain(4)
            left_lines = self.left_lines + (1 if self.left_bytes and self.left_open else 0)
            left_bytes = self.left_bytes
            self.lines = self.passed = self.left_lines = self.left_bytes = 0
            self.left_open = False
            # The note begins a line of its own.
            start = b"\n" if self.line_open else b""
            if left_bytes:
                self.line_open = False
                self.write(start + b"... %d more lines (%d bytes) of standard error were not passed on\n"
                           % (left_lines, left_bytes))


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
    errors = _Errors(os.dup(2))
    os.dup2(errors.sink, 1)
    os.dup2(errors.sink, 2)
    os.close(errors.sink)
    # At the end of the process: what is left in the pipe, as far as the budget goes.
    atexit.register(errors.finish)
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
        capture.finish()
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
        dropped = capture.dropped + capture.skipped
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

    drain = _Drain()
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
            capture = None
            try:
                capture = _Capture(handle, kept, drain)
                printed = b""
                error_text = None
                try:
                    sys.stdout = capture.stream
                    try:
                        exec(_compiled(code, name), namespace)
                    finally:
                        capture.settle(sys.stdout)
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
                if capture is not None:
                    capture.finish()
                os.close(handle)
                if path is not None:
                    try:
                        os.unlink(path)
                    except OSError:
                        pass
            errors.finish()
            # The results and the end line leave together.
            write(reply + line("EXEC_END:" + request_id))
        except Exception as error:
            send("SYSTEM_ERROR:" + str(error))


_serve()
