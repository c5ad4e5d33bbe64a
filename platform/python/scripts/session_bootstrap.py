# Server side of the session protocol: one request line in, its result lines out.
# The protocol keeps private copies of standard input and output; the user's code gets an empty standard
# input and its file descriptor 1 goes to standard error, so it can neither eat nor forge request lines.
import base64
import os
import sys
import tempfile


def _serve():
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

    def captured(handle):
        # What the code printed, as a text-mode read gives it back (line ends made "\n").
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
            handle, path = scratch()
            saved = sys.stdout
            try:
                try:
                    # The file stays open for the read below even when the code closes its standard output.
                    with open(handle, "w", encoding="utf-8", errors="replace", closefd=False) as capture:
                        sys.stdout = capture
                        try:
                            exec(code, namespace)
                        finally:
                            sys.stdout = saved
                    printed = captured(handle)
                    if blank(printed):
                        reply = line("EXEC_OUTPUT:" + request_id + ":")
                    else:
                        reply = result(b"EXEC_OUTPUT:", request_id, printed)
                except Exception as error:
                    sys.stdout = saved
                    reply = result(b"EXEC_ERROR:", request_id, ("Error: " + str(error)).encode("utf-8", "replace"))
            finally:
                os.close(handle)
                if path is not None:
                    try:
                        os.unlink(path)
                    except OSError:
                        pass
            # The result and the end line leave together.
            write(reply + line("EXEC_END:" + request_id))
        except Exception as error:
            send("SYSTEM_ERROR:" + str(error))


_serve()
