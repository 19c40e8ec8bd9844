"""The design page's JSON API through `corvane serve`, as the page and a hostile client use it."""

import http.client
import json
import os
import re
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
CORVANE = os.environ.get("CORVANE", str(SOURCE / "build" / "release" / "tools" / "corvane"))


class Server:
    def __init__(self, design: Path):
        self.process = subprocess.Popen([CORVANE, "serve", str(design)], stdout=subprocess.PIPE,
                                        text=True)
        line = self.process.stdout.readline()
        match = re.search(r"is at http://([\d.]+):(\d+)/", line)
        assert match, line
        self.host, self.port = match[1], int(match[2])
        self.origin = f"http://{self.host}:{self.port}"

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection(self.host, self.port, timeout=30)
        sent = {"Origin": self.origin, "Content-Type": "application/json"}
        sent.update(headers or {})
        data = body if isinstance(body, (bytes, type(None))) else json.dumps(body).encode()
        connection.request(method, path, body=data, headers=sent)
        response = connection.getresponse()
        content = response.read()
        connection.close()
        return response.status, content

    def json(self, method, path, body=None, headers=None):
        status, content = self.request(method, path, body, headers)
        return status, json.loads(content)

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        return self.process.wait(timeout=30), self.process.stdout.read()


@pytest.fixture
def rotor(tmp_path):
    design = tmp_path / "blade.toml"
    shutil.copy(SOURCE / "examples" / "axial-rotor" / "blade.toml", design)
    server = Server(design)
    yield server, design
    if server.process.poll() is None:
        server.stop()


def test_a_change_round_trips_and_a_broken_one_changes_nothing(rotor):
    server, _ = rotor
    status, start = server.json("GET", "/api/design")
    assert status == 200 and start["design"]["angles"]["front"] == 0.3
    _, blade = server.json("GET", "/api/blade")
    assert [s["span"] for s in blade["sections"]] == [0, 0.25, 0.5, 0.75, 1]
    design = start["design"]
    design["angles"]["front"] = 0.2
    status, changed = server.json("POST", "/api/design", {"design": design})
    assert status == 200
    assert changed["sections"][0]["metrics"]["throat"] != blade["sections"][0]["metrics"]["throat"]
    _, now = server.json("GET", "/api/design")
    assert now["design"]["angles"]["front"] == 0.2 and "front = 0.2\n" in now["source"]
    # A design that breaks a rule: the layer's message, and the design as it was.
    design["angles"]["aft"] = 1.5
    status, refused = server.json("POST", "/api/design", {"design": design})
    assert status == 422 and "angles.aft: 1.5 is outside 0 to 1" in refused["error"]
    # Where it lies, as fields: the page puts the message under the field of the key path.
    assert refused["key"] == "angles.aft" and refused["rule"] == "1.5 is outside 0 to 1"
    assert refused["file"] == "blade.toml" and "row" not in refused
    _, after = server.json("GET", "/api/design")
    assert after == now


def test_the_schema_is_served(rotor):
    server, _ = rotor
    status, schema = server.json("GET", "/api/schema")
    keys = {k["path"]: k for k in schema["keys"]}
    assert status == 200 and keys["thickness.s_max"]["min"] == 0.1
    assert keys["blade.count"]["kind"] == "count" and keys["blade.count"]["required"]


def test_save_changes_only_what_changed_and_keeps_the_file_before(rotor):
    server, design = rotor
    before = design.read_text()
    # Unchanged, Save would write nothing new.
    status, preview = server.json("GET", "/api/save-preview")
    assert status == 200 and preview["unchanged"] and preview["diff"] == ""
    _, start = server.json("GET", "/api/design")
    start["design"]["angles"]["front"] = 0.25
    assert server.json("POST", "/api/design", {"design": start["design"]})[0] == 200
    status, preview = server.json("GET", "/api/save-preview")
    assert status == 200 and not preview["unchanged"]
    assert "-front = 0.3\n+front = 0.25\n" in preview["diff"]
    status, saved = server.json("POST", "/api/save", {})
    assert status == 200 and saved["backup"].endswith("blade.toml.bak")
    assert Path(saved["backup"]).read_text() == before
    # The file's own text, comments and all, with that one value changed.
    assert design.read_text() == before.replace("front = 0.3\n", "front = 0.25\n")
    assert sorted(p.name for p in design.parent.iterdir()) == ["blade.toml", "blade.toml.bak"]


def test_the_files_of_the_blade_are_downloads(rotor):
    server, _ = rotor
    status, csv = server.request("GET", "/api/files/sections.csv")
    assert status == 200 and csv.startswith(b"span,side,index,S,Mp,M,Z,R,Theta,X,Y\n")
    status, toml = server.request("GET", "/api/files/design.toml")
    assert status == 200 and toml.startswith(b"[blade]\ncount = 24\n")
    assert server.request("GET", "/api/files/blade.toml")[0] == 404
    # The solid where the CAD export is there (the build's own module).
    status, step = server.request("GET", "/api/files/blade.step")
    assert (status == 200 and step.startswith(b"ISO-10303-21;")) or status == 404


@pytest.mark.parametrize(
    "method, path, body, headers, status, message",
    [
        ("GET", "/api/design", None, {"Host": "evil.example:80"}, 421, "answers for"),
        ("POST", "/api/design", {"design": {}}, {"Origin": "http://evil.example"}, 403,
         "must come from the page"),
        ("POST", "/api/design", {"design": {}}, {"Origin": ""}, 403, "must come from the page"),
        ("POST", "/api/design", b"design=1", {"Content-Type": "application/x-www-form-urlencoded"},
         415, "application/json"),
        ("POST", "/api/design", b"{not json", {}, 400, "not JSON"),
        ("POST", "/api/design", {"spans": 3}, {}, 400, "needs {\"design\""),
        ("POST", "/api/design", b"[" + b"1," * 3_000_000 + b"1]", {}, 413, None),
        ("GET", "/../../../etc/passwd", None, {}, 404, "not found"),
        ("GET", "/%2e%2e/%2e%2e/etc/passwd", None, {}, 404, "not found"),
        ("GET", "/api/files/..%2f..%2fetc%2fpasswd", None, {}, 404, None),
    ],
    ids=["wrong Host", "foreign Origin", "no Origin", "not JSON typed", "bad JSON",
         "no design", "huge body", "path traversal", "encoded traversal", "file traversal"],
)
def test_hostile_requests_are_refused(rotor, method, path, body, headers, status, message):
    server, _ = rotor
    got, content = server.request(method, path, body, headers)
    assert got == status, content[:200]
    if message:
        assert message in json.loads(content)["error"]
    # Still serving, and unchanged.
    assert server.json("GET", "/api/design")[1]["design"]["angles"]["front"] == 0.3


def test_a_client_that_drops_a_download_midway_leaves_the_server_serving(rotor):
    import socket
    import struct
    server, _ = rotor
    for _ in range(3):
        s = socket.create_connection((server.host, server.port), timeout=30)
        s.sendall(f"GET /api/files/sections.csv HTTP/1.1\r\nHost: {server.host}:{server.port}"
                  "\r\n\r\n".encode())
        s.recv(64)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))  # reset
        s.close()
    assert server.json("GET", "/api/design")[0] == 200
    assert server.process.poll() is None


def test_a_request_cannot_choose_a_file_to_read(rotor):
    server, _ = rotor
    _, start = server.json("GET", "/api/design")
    design = start["design"]
    design["channel"]["hub"] = "/etc/passwd"
    status, refused = server.json("POST", "/api/design", {"design": design})
    assert status == 422
    assert "channel.hub: names the file \"/etc/passwd\", which is not one of the files" in \
        refused["error"]


def test_a_table_design_keeps_its_csv_files(tmp_path):
    for f in ("blade.toml", "meanline.csv"):
        shutil.copy(SOURCE / "tests" / "data" / "impeller" / f, tmp_path / f)
    server = Server(tmp_path / "blade.toml")
    try:
        _, start = server.json("GET", "/api/design")
        design = start["design"]
        assert design["span"][1]["meanline"] == "meanline.csv"
        design["blade"]["count"] = 8
        status, blade = server.json("POST", "/api/design", {"design": design})
        assert status == 200 and blade["count"] == 8
    finally:
        code, out = server.stop()
    assert code == 0 and "stopped" in out


def test_a_server_that_cannot_start_says_why(tmp_path, rotor):
    missing = subprocess.run([CORVANE, "serve", str(tmp_path / "none.toml")], capture_output=True,
                             text=True, timeout=30)
    assert missing.returncode == 1 and "cannot read" in missing.stderr
    server, design = rotor  # its port is taken
    taken = subprocess.run([CORVANE, "serve", str(design), "--port", str(server.port)],
                           capture_output=True, text=True, timeout=30)
    assert taken.returncode == 1 and "cannot listen on 127.0.0.1:" in taken.stderr


def _change_front(server, front):
    _, start = server.json("GET", "/api/design")
    start["design"]["angles"]["front"] = front
    assert server.json("POST", "/api/design", {"design": start["design"]})[0] == 200


def _link_to(design, elsewhere):
    """The design file replaced by a link to `elsewhere` (a file, or a link turned there)."""
    design.unlink()
    design.symlink_to(elsewhere)


@pytest.mark.parametrize(
    "start_as_link, change, message",
    [
        (False, _link_to, "it is now a symbolic link"),
        (True, _link_to, "the symbolic link now points to"),
        (False, lambda design, elsewhere: design.unlink(), "cannot read"),
    ],
    ids=["a link put in place", "a link turned elsewhere", "the file deleted"],
)
def test_a_save_that_would_write_another_file_or_lose_the_backup_is_refused(
        tmp_path, start_as_link, change, message):
    folder, other = tmp_path / "work", tmp_path / "other"
    folder.mkdir()
    other.mkdir()
    text = (SOURCE / "examples" / "axial-rotor" / "blade.toml").read_text()
    design = folder / "blade.toml"
    if start_as_link:
        (other / "real.toml").write_text(text)
        design.symlink_to(other / "real.toml")
    else:
        design.write_text(text)
    elsewhere = other / "precious.txt"
    elsewhere.write_text("not a design\n")
    (folder / "blade.toml.bak").write_text("the good backup\n")
    server = Server(design)
    try:
        _change_front(server, 0.25)
        change(design, elsewhere)
        status, refused = server.json("POST", "/api/save", {})
        assert status == 409 and message in refused["error"], refused
        assert "nothing was written" in refused["error"]
        assert elsewhere.read_text() == "not a design\n"
        assert (folder / "blade.toml.bak").read_text() == "the good backup\n"
    finally:
        server.stop()


def test_a_design_that_started_as_a_link_is_saved_through_it(tmp_path):
    real = tmp_path / "designs" / "rotor.toml"
    real.parent.mkdir()
    real.write_text((SOURCE / "examples" / "axial-rotor" / "blade.toml").read_text())
    real.chmod(0o600)
    before = real.read_text()
    link = tmp_path / "blade.toml"
    link.symlink_to(real)
    server = Server(link)
    try:
        _change_front(server, 0.25)
        assert server.json("POST", "/api/save", {})[0] == 200
    finally:
        server.stop()
    assert link.is_symlink() and link.resolve() == real
    assert "front = 0.25\n" in real.read_text()
    backup = tmp_path / "blade.toml.bak"
    assert backup.read_text() == before
    # Both keep the design's own mode: a private design leaves no readable copy.
    assert real.stat().st_mode & 0o777 == 0o600
    assert backup.stat().st_mode & 0o777 == 0o600


def test_a_host_other_than_loopback_is_warned_of(tmp_path):
    design = tmp_path / "blade.toml"
    shutil.copy(SOURCE / "examples" / "axial-rotor" / "blade.toml", design)
    # An address of no machine here (TEST-NET-1): the warning comes before the bind fails.
    run = subprocess.run([CORVANE, "serve", str(design), "--host", "192.0.2.1"],
                         capture_output=True, text=True, timeout=30)
    assert "warning: --host 192.0.2.1 is not a loopback address" in run.stderr
    assert "without a login" in run.stderr
    assert run.returncode == 1 and "cannot listen on 192.0.2.1:" in run.stderr
    for host in ("127.0.0.2", "::1", "localhost"):
        run = subprocess.run([CORVANE, "serve", str(tmp_path / "none.toml"), "--host", host],
                             capture_output=True, text=True, timeout=30)
        assert "warning" not in run.stderr, (host, run.stderr)


def _raw(server, data: bytes, timeout=10):
    """Sends `data` on a connection of its own and reads until the server closes it (or
    `timeout`); the answers' bytes."""
    import socket
    s = socket.create_connection((server.host, server.port), timeout=timeout)
    try:
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        out = b""
        while chunk := s.recv(65536):
            out += chunk
        return out
    finally:
        s.close()


def _answers(raw: bytes):
    """(status, body) of each answer in `raw`, in order."""
    out = []
    while raw:
        head, _, rest = raw.partition(b"\r\n\r\n")
        lines = head.decode("ascii").split("\r\n")
        length = next(int(line.split(":", 1)[1]) for line in lines
                      if line.lower().startswith("content-length:"))
        out.append((int(lines[0].split()[1]), rest[:length]))
        raw = rest[length:]
    return out


def _request(server, method="GET", path="/api/design", body=b"", host=None, extra=b""):
    host = host if host is not None else f"{server.host}:{server.port}".encode()
    return (f"{method} {path} HTTP/1.1\r\n".encode() + b"Host: " + host + b"\r\n" +
            f"Origin: {server.origin}\r\nContent-Type: application/json\r\n".encode() + extra +
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n".encode() + body)


def _design_with(server, key, value):
    _, start = server.json("GET", "/api/design")
    design = start["design"]
    design["angles"][key] = value
    return json.dumps({"design": design}).encode()


@pytest.mark.parametrize(
    "make, status, message",
    [
        (lambda s: _request(s, "POST", body=b'{"design": ' + b"[" * 30000 + b"]" * 30000 + b"}"),
         400, "deeper than 64 levels"),
        (lambda s: _request(s, "POST", body=b'{"design": {"a": "\xff\xfe"}}'), 400, "not JSON"),
        (lambda s: _request(s, host=b"\xff\xfeevil:1"), 421, "answers for"),
        (lambda s: _request(s, host=("\u00e9" * 100).encode()), 421, "answers for"),
        (lambda s: _request(s, "POST", body=_design_with(s, "\u00e9" * 3000, 1)), 422,
         "is not a key"),
        (lambda s: _request(s, extra=f"Host: {s.host}:{s.port}\r\n".encode()), 400,
         "Host given 2 times"),
        (lambda s: _request(s, extra=b"".join(b"X-%d: 1\r\n" % i for i in range(2_000_000))),
         431, "headers are too large"),
        (lambda s: _request(s, extra=b"".join(b"X-%d: 1\r\n" % i for i in range(150))),
         431, "155 header fields; at most 100"),
        (lambda s: b"GET /api/design HTTP/1.1\r\nHost: \x00\r\n\r\n", 400, "not valid HTTP"),
    ],
    ids=["nested 30,000 deep", "not UTF-8 in JSON", "not UTF-8 in Host", "Host cut in a character",
         "unknown key of 3,000 e-acute", "two Host headers", "32 MiB of headers",
         "150 header fields", "a NUL in a header"],
)
def test_malformed_requests_get_their_refusal_in_valid_utf8(rotor, make, status, message):
    server, _ = rotor
    answers = _answers(_raw(server, make(server)))
    assert len(answers) == 1
    got, body = answers[0]
    assert got == status, body[:300]
    text = body.decode("utf-8")  # valid UTF-8, whatever the request held
    assert message in json.loads(text)["error"], text[:300]
    assert server.json("GET", "/api/design")[0] == 200 and server.process.poll() is None


def test_pipelined_requests_get_one_answer_each(rotor):
    server, _ = rotor
    one = f"GET /api/design HTTP/1.1\r\nHost: {server.host}:{server.port}\r\n\r\n".encode()
    last = one.replace(b"\r\n\r\n", b"\r\nConnection: close\r\n\r\n")
    answers = _answers(_raw(server, one + one.replace(b"design", b"blade") + last))
    assert [a[0] for a in answers] == [200, 200, 200]
    assert "source" in json.loads(answers[0][1]) and "sections" in json.loads(answers[1][1])


def test_slow_and_idle_clients_leave_the_page_served(rotor):
    # 16 clients sending a byte a second and 200 idle open sockets: the page's own GET of the
    # blade is still answered within seconds (a test of liveness, not of speed).
    import socket
    import threading
    import time
    server, _ = rotor
    stop = threading.Event()
    slow, idle = [], []

    def trickle(s):
        request = _request(server)
        for byte in request:
            if stop.is_set():
                return
            try:
                s.send(bytes([byte]))
            except OSError:
                return
            time.sleep(1)

    try:
        for _ in range(16):
            s = socket.create_connection((server.host, server.port), timeout=30)
            slow.append(s)
            threading.Thread(target=trickle, args=(s,), daemon=True).start()
        for _ in range(200):
            idle.append(socket.create_connection((server.host, server.port), timeout=30))
        time.sleep(1.5)
        for _ in range(3):
            start = time.monotonic()
            connection = http.client.HTTPConnection(server.host, server.port, timeout=8)
            connection.request("GET", "/api/blade")
            response = connection.getresponse()
            assert response.status == 200 and b"sections" in response.read()
            connection.close()
            assert time.monotonic() - start < 8
    finally:
        stop.set()
        for s in slow + idle:
            s.close()
    assert server.process.poll() is None


def test_the_vendored_webgl_library_is_the_one_the_lockfile_pins():
    web = SOURCE / "web"
    lock = json.loads((web / "package-lock.json").read_text())
    version = lock["packages"]["node_modules/three"]["version"]
    vendored = (web / "vendor" / "three.module.min.js").read_bytes()
    assert f'const t="{version.split(".")[1]}"'.encode() in vendored[:400], version
    installed = web / "node_modules" / "three"
    if installed.is_dir():
        assert vendored == (installed / "build" / "three.module.min.js").read_bytes()
        assert (web / "vendor" / "OrbitControls.js").read_bytes() == \
            (installed / "examples" / "jsm" / "controls" / "OrbitControls.js").read_bytes()


def test_the_downloads_are_the_servers_own_list(rotor):
    server, _ = rotor
    _, design = server.json("GET", "/api/design")
    files = design["files"]
    assert files[:2] == ["design.toml", "sections.csv"] and "resolved.toml" in files
    for name in files:
        assert server.request("GET", f"/api/files/{name}")[0] == 200, name
    # A name of the set that this blade does not offer, and one outside it.
    assert server.request("GET", "/api/files/notes.txt")[0] == 404


def test_the_downloads_are_the_commands_files(rotor, tmp_path):
    # The page's downloads and `corvane blade` on the same design, at its own spans and 100
    # points per side: every file the same bytes, the solid's too where the export is there.
    server, design = rotor
    out = tmp_path / "command"
    run = subprocess.run([CORVANE, "blade", str(design), "-o", str(out), "--step"],
                         capture_output=True, text=True)
    if run.returncode != 0 and "CAD export" in run.stderr:  # a build without OpenCASCADE
        run = subprocess.run([CORVANE, "blade", str(design), "-o", str(out)],
                             capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    _, data = server.json("GET", "/api/design")
    written = sorted(p.name for p in out.iterdir())
    # Every file the command wrote is offered (the IGES, STL and .geomTurbo files too, not
    # asked of it).
    assert set(data["files"]) - set(written) <= {"design.toml", "blade.iges", "blade.stl",
                                                 "blade.geomTurbo"}
    for name in written:
        status, content = server.request("GET", f"/api/files/{name}")
        assert status == 200 and content == (out / name).read_bytes(), name
