# Server side of the session protocol: one request line in, its result lines out.
# The protocol keeps private copies of standard input and output; the user's code gets an empty standard
# input and its file descriptor 1 goes to standard error, so it can neither eat nor forge request lines.
import base64
import os
import sys
import tempfile


def _serve():
    requests = os.fdopen(os.dup(0), "rb", buffering=0)
    replies = os.dup(1)
    empty = os.open(os.devnull, os.O_RDONLY)
    os.dup2(empty, 0)
    os.close(empty)
    os.dup2(2, 1)
    sys.stdin = open(os.devnull, "r")

    def send(line):
        data = (line.replace("\n", " ") + "\n").encode("utf-8", "replace")
        while data:
            data = data[os.write(replies, data):]

    def encoded(text):
        return base64.b64encode(text.encode("utf-8", "replace")).decode("ascii")

    namespace = {"__name__": "__main__"}
    send("PYTHON_READY")
    while True:
        raw = requests.readline()
        if not raw:
            break
        line = raw.decode("utf-8", "replace").rstrip("\r\n")
        if not line.startswith("EXEC_BASE64:"):
            continue
        try:
            request_id, data = line.split(":", 2)[1:]
            code = base64.b64decode(data).decode("utf-8")
            send("EXEC_START:" + request_id)
            handle, path = tempfile.mkstemp(suffix=".out")
            os.close(handle)
            saved = sys.stdout
            try:
                try:
                    with open(path, "w", encoding="utf-8", errors="replace") as capture:
                        sys.stdout = capture
                        try:
                            exec(code, namespace)
                        finally:
                            sys.stdout = saved
                    with open(path, "r", encoding="utf-8", errors="replace") as result:
                        text = result.read()
                    if text.strip():
                        send("EXEC_OUTPUT:" + request_id + ":" + encoded(text))
                    else:
                        send("EXEC_OUTPUT:" + request_id + ":")
                except Exception as error:
                    sys.stdout = saved
                    send("EXEC_ERROR:" + request_id + ":" + encoded("Error: " + str(error)))
            finally:
                try:
                    os.unlink(path)
                except OSError:
                    pass
            send("EXEC_END:" + request_id)
        except Exception as error:
            send("SYSTEM_ERROR:" + str(error))


_serve()
