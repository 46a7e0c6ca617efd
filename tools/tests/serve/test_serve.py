"""rz740ctl serve: the API, the token, the Origin and Host checks, bad input and limits."""
import os
import socket
import time

import pytest

from serve_support import Dashboard, EventSocket, ctl, events, write_bench

TARGET = "/api/controllers/SIM00001/channels/1/target"


@pytest.fixture
def bench(tmp_path):
    return str(tmp_path), write_bench(str(tmp_path))


def started(directory, *options):
    d = Dashboard(directory, write_bench(directory), *options)
    d.wait_online(2)
    return d


# One server of each kind for the tests that leave it running as they found it.
@pytest.fixture(scope="module")
def readonly(tmp_path_factory):
    d = started(str(tmp_path_factory.mktemp("readonly")))
    yield d
    d.stop()


@pytest.fixture(scope="module")
def control(tmp_path_factory):
    d = started(str(tmp_path_factory.mktemp("control")), "--allow-control")
    yield d
    d.stop()


def test_readonly_dashboard_lists_every_controller_and_refuses_writes(readonly):
    status, session, _ = readonly.get("/api/session")
    assert status == 200 and session["control"] is False and session["tokenRequired"] is False
    assert readonly.token is None
    assert session["words"]["error"][2] == "channel 1 sensor open"
    status, body, _ = readonly.get("/api/controllers")
    assert [c["name"] for c in body] == ["SIM00001", "SIM00002"]
    assert body[0]["identification"].startswith("Quorvane,RZ740,SIM00001")
    assert body[0]["limits"][0] == {"minTemperature": 0, "maxTemperature": 80}
    status, body, _ = readonly.post(TARGET, {"value": 30})
    assert status == 403 and "read-only" in body["error"]


def test_the_page_gets_the_controllers_model(readonly):
    status, model, _ = readonly.get("/api/model")
    assert status == 200
    target = next(q for q in model["quantities"] if q["name"] == "target")
    assert target["unit"] == "°C" and target["perChannel"] and target["limit"]
    states = next(c for c in model["choices"] if c["name"] == "autotune-state")["values"]
    assert {s["code"]: s["text"] for s in states}[1] == "running"


def test_the_stream_carries_every_controllers_samples_in_order(readonly):
    got = events(readonly, 40)
    assert got[0]["type"] == "devices" and len(got[0]["devices"]) == 2
    samples = [e for e in got if e["type"] == "sample"]
    for name in ("SIM00001", "SIM00002"):
        seqs = [s["seq"] for s in samples if s["device"] == name]
        assert len(seqs) >= 5 and seqs == list(range(seqs[0], seqs[0] + len(seqs)))
    first = samples[0]
    assert set(first["channels"][0]) >= {"actual", "target", "current", "voltage", "enabled", "tuneProgress"}


def test_a_backlog_replays_what_was_recorded(readonly):
    time.sleep(1)
    got = events(readonly, 6, backlog=60)
    first = [e for e in got if e["type"] == "sample"][0]
    assert first["seq"] == 1


def test_csv_recording(readonly):
    time.sleep(0.5)
    status, text, headers = readonly.get("/api/recording.csv?device=SIM00002")
    assert status == 200 and headers["Content-Type"].startswith("text/csv")
    assert "attachment" in headers["Content-Disposition"]
    lines = text.splitlines()
    assert lines[0].startswith("device,timestamp,poll,skipped,ch1_actual_c,ch1_target_c,ch1_current_a")
    assert len(lines) > 3 and all(l.startswith("SIM00002,20") for l in lines[1:])
    assert len(lines[1].split(",")) == len(lines[0].split(","))
    status, body, _ = readonly.get("/api/recording.csv?device=NOPE")
    assert status == 404


@pytest.mark.parametrize("host", ["evil.example:8740", "127.0.0.1:1", ""])
def test_foreign_host_headers_are_refused(readonly, host):
    # A page on another site whose name was rebound to 127.0.0.1 names its own host.
    status, body, _ = readonly.get("/api/controllers", headers={"Host": host})
    assert status == 400 and "Host" in body["error"]


def test_controls_need_the_token_from_a_header_only(control):
    assert len(control.token) == 64 and int(control.token, 16) >= 0
    assert sum("token" in line for line in control.lines) == 1
    status, body, _ = control.get("/api/controllers", token=False)
    assert status == 401 and "token" in body["error"]
    status, _, _ = control.get("/api/controllers", headers={"Authorization": "Bearer " + "0" * 64})
    assert status == 401
    status, _, _ = control.get("/api/controllers?token=" + control.token, token=False)
    assert status == 401
    status, _, _ = control.post(TARGET, {"value": 30}, headers={"Authorization": "Bearer x"})
    assert status == 401
    # The page and its assets load without it (it asks for the token).
    status, page, _ = control.get("/", token=False)
    assert status == 200 and "RZ740 dashboard" in page
    status, session, _ = control.get("/api/session", token=False)
    assert session == {**session, "control": True, "tokenRequired": True}


@pytest.mark.parametrize("origin", [None, "http://evil.example", "http://127.0.0.1:1", "null"])
def test_writes_from_another_origin_are_refused(control, origin):
    headers = {"Content-Type": "application/json"}
    if origin:
        headers["Origin"] = origin
    status, body, _ = control.post(TARGET, '{"value": 30}', headers=headers)
    assert status == 403 and "Origin" in body["error"]


def test_setting_a_target_changes_the_controller(control):
    bench = (control.directory, control.bench)
    status, body, _ = control.post(TARGET, {"value": 31.5})
    assert status == 200 and body["target"] == 31.5 and body["text"] == "31.5 °C"
    assert ctl(*bench, "get", "target") == "31.5 °C"
    status, body, _ = control.post("/api/controllers/SIM00002/channels/2/enable", {"on": True})
    assert status == 200
    assert ctl(*bench, "--device", "SIM00002", "get", "enable", "--channel", "2") == "1"
    # The localhost name of the same server is its origin too.
    status, _, _ = control.post(TARGET, {"value": 32}, headers={"Origin": f"http://localhost:{control.port}"})
    assert status == 200


def test_autotune_starts_and_aborts(control):
    path = "/api/controllers/SIM00001/channels/1/autotune"
    assert control.post("/api/controllers/SIM00001/channels/1/enable", {"on": False})[0] == 200
    status, body, _ = control.post(path, {"action": "start"})
    assert status == 400 and "switch it on first" in body["error"]
    assert control.post("/api/controllers/SIM00001/channels/1/enable", {"on": True})[0] == 200
    assert control.post(path, {"action": "start"})[0] == 200
    deadline = time.monotonic() + 20
    while True:
        last = [e for e in events(control, 4) if e["type"] == "sample" and e["device"] == "SIM00001"][-1]
        if last["channels"][0]["tuneState"] == 1:
            break
        assert time.monotonic() < deadline, last
    assert control.post(path, {"action": "abort"})[0] == 200
    while True:
        last = [e for e in events(control, 4) if e["type"] == "sample" and e["device"] == "SIM00001"][-1]
        if last["channels"][0]["tuneState"] != 1:
            break
        assert time.monotonic() < deadline, last
    assert last["channels"][0]["tuneState"] == 3  # aborted


BAD = [
    # path, body, content type, status, words of the reason
    (TARGET, '{"value": 95}', None, 400, "target of channel 1 95 °C is above 80 °C, the controller's limit"),
    (TARGET, '{"value": -5}', None, 400, "is below 0 °C"),
    (TARGET, '{"value": "30"}', None, 400, '"value" must be a number'),
    (TARGET, '{"value": 1e999}', None, 400, "JSON"),
    (TARGET, '{"value": 30, "extra": 1}', None, 400, 'unknown field "extra"'),
    (TARGET, "{}", None, 400, 'missing field "value"'),
    (TARGET, "[30]", None, 400, "JSON object"),
    (TARGET, "value=30", None, 400, "JSON object"),
    (TARGET, '{"value": 30}', "text/plain", 400, "application/json"),
    (TARGET, '{"value": 30}', "application/jsonfoo", 400, "application/json"),
    (TARGET, '{"value": 30}', "application/json-patch+json", 400, "application/json"),
    ("/api/controllers/SIM00001/channels/3/target", '{"value": 30}', None, 400, "channel must be 1 or 2"),
    ("/api/controllers/SIM00001/channels/01/target", '{"value": 30}', None, 400, "channel must be 1 or 2"),
    ("/api/controllers/NOPE/channels/1/target", '{"value": 30}', None, 404, "no controller named"),
    ("/api/controllers/SIM00001/channels/1/enable", '{"on": 1}', None, 400, '"on" must be true or false'),
    ("/api/controllers/SIM00001/channels/1/autotune", '{"action": "go"}', None, 400, '"action" must be'),
    ("/api/controllers/SIM00001/channels/1/reboot", '{}', None, 404, "no such page"),
    ("/", '{}', None, 405, "only the API"),
]


@pytest.mark.parametrize("path,body,kind,status,reason", BAD)
def test_bad_requests_get_a_reason(control, path, body, kind, status, reason):
    bench = (control.directory, control.bench)
    before = ctl(*bench, "get", "target")
    got, answer, _ = control.post(path, body, headers={"Content-Type": kind or "application/json",
                                                       "Origin": control.origin})
    assert got == status and reason in answer["error"]
    assert ctl(*bench, "get", "target") == before


@pytest.mark.parametrize("kind", ["application/json; charset=utf-8", "Application/JSON", "application/json ;charset=UTF-8"])
def test_json_is_taken_with_parameters_and_in_any_case(control, kind):
    got, answer, _ = control.post(TARGET, '{"value": 30}', headers={"Content-Type": kind, "Origin": control.origin})
    assert got == 200, answer


def test_a_second_host_header_is_refused(readonly):
    s = socket.create_connection((readonly.host, int(readonly.port)), timeout=10)
    s.sendall(f"GET /api/controllers HTTP/1.1\r\nHost: {readonly.hostport}\r\nHost: evil.example\r\n\r\n".encode())
    answer = s.recv(4096).decode()
    s.close()
    assert answer.startswith("HTTP/1.1 400") and "exactly one Host" in answer


def test_host_takes_the_listen_address_and_the_origin_hosts(bench):
    # A server on another loopback address, behind a reverse proxy for https://lab.example.
    d = Dashboard(*bench, "--allow-control", "--origin", "https://lab.example", listen="127.0.0.2:0")
    try:
        assert d.host == "127.0.0.2"
        for host, status in [(d.hostport, 200), ("lab.example", 200), ("LAB.example", 200),
                             ("evil.example", 400), ("lab.example.evil.example", 400)]:
            assert d.get("/api/controllers", headers={"Host": host})[0] == status, host
        got, answer, _ = d.post(TARGET, {"value": 30}, headers={"Host": "lab.example", "Origin": "https://lab.example"})
        assert got == 200, answer
    finally:
        d.stop()


def test_late_and_lost_polls_are_marked_and_a_slow_controller_delays_only_itself(bench):
    directory, _ = bench
    # SIM00002 answers every command 120 ms late: a poll (two exchanges) takes longer than the 0.1 s period.
    path = write_bench(directory, faults={2: ["always delay 120"]})
    d = Dashboard(directory, path)
    try:
        d.wait_online(2)
        got = [e for e in events(d, 40, backlog=0) if e["type"] == "sample"]
        slow = [e for e in got if e["device"] == "SIM00002"]
        assert slow and all(e["poll"] == "late" and e["skipped"] >= 1 for e in slow[1:]), slow
        # SIM00001 goes on at 10 Hz beside it.
        quick = [e for e in got if e["device"] == "SIM00001"]
        assert len(quick) >= 25 and all(e["poll"] == "ok" and e["skipped"] == 0 for e in quick), quick
        write_bench(directory, count=1)  # SIM00002 unplugged: its polls are lost
        deadline = time.monotonic() + 20
        while not any(e.get("poll") == "lost" for e in events(d, 10)):
            assert time.monotonic() < deadline
        status, text, _ = d.get("/api/recording.csv?device=SIM00002")
        rows = [row.split(",") for row in text.splitlines()[1:]]
        assert {"late", "lost"} <= {row[2] for row in rows}
        lost = next(row for row in rows if row[2] == "lost")
        assert lost[4:] == [""] * 15  # no readings
        status, body, _ = d.get("/api/controllers")
        second = {c["name"]: c for c in body}["SIM00002"]
        assert second["late"] > 0 and second["lost"] > 0
    finally:
        d.stop()


@pytest.mark.parametrize("query", ["backlog=-1", "backlog=abc", "backlog=", "backlog=1e9", "backlog=nan"])
def test_bad_stream_parameters(control, query):
    s = EventSocket(control, query=query)
    s.close()
    assert s.status == 400 and "backlog" in s.body["error"]


def test_request_sizes_are_limited(control):
    status, _, _ = control.post(TARGET, '{"value": 30, "pad": "' + "x" * 8000 + '"}',
                                headers={"Content-Type": "application/json", "Origin": control.origin})
    assert status == 413
    status, _, _ = control.get("/api/controllers", headers={"X-Filler": "y" * 9000})
    assert status == 431


def test_event_streams_are_limited_per_address_and_in_all(readonly):
    streams = []

    def opened(source):
        s = EventSocket(readonly, source=source, reader=True)
        streams.append(s)
        return s

    try:
        for _ in range(16):
            assert opened("127.0.0.2").status == 101
        refused = opened("127.0.0.2")
        assert refused.status == 503 and "from this address" in refused.body["error"]
        for _ in range(16):
            assert opened("127.0.0.3").status == 101
        refused = opened("127.0.0.4")
        assert refused.status == 503 and "too many event streams (32)" in refused.body["error"]
    finally:
        for s in streams:
            s.close()
    # Closed streams free their places.
    deadline = time.monotonic() + 20
    while EventSocket(readonly, source="127.0.0.4").status != 101:
        assert time.monotonic() < deadline
        time.sleep(0.2)


def test_the_stream_is_a_websocket_that_needs_the_token(control):
    status, body, _ = control.get("/api/events")
    assert status == 426 and "WebSocket" in body["error"]
    for token, origin, status in [(False, None, 401), (True, "http://evil.example", 403), (True, control.origin, 101)]:
        s = EventSocket(control, token=token, headers={"Origin": origin} if origin else None)
        s.close()
        assert s.status == status, (token, origin, s.body)
    # A non-browser client may send the token as a header instead.
    s = EventSocket(control, token=False, headers={"Authorization": "Bearer " + control.token})
    s.close()
    assert s.status == 101


def test_off_loopback_even_reading_needs_the_token(bench):
    d = Dashboard(*bench, listen="0.0.0.0:0")
    try:
        assert d.token and "read-only" in d.lines[0]
        d.hostport = "127.0.0.1:" + d.port
        d.host, d.origin = "127.0.0.1", "http://" + d.hostport
        assert d.get("/api/controllers", token=False)[0] == 401
        assert d.get("/api/controllers")[0] == 200
        status, body, _ = d.post(TARGET, {"value": 30})
        assert status == 403 and "read-only" in body["error"]
    finally:
        d.stop()


def test_ctrl_c_stops_the_server_with_open_streams(bench):
    d = started(bench[0])
    s = EventSocket(d)
    assert s.status == 101 and s.events(1)
    code, out, _ = d.stop()
    s.close()
    assert code == 0 and "stopped" in out


def test_a_port_in_use_is_refused(readonly, bench):
    import subprocess
    from serve_support import PROGRAM, environment
    r = subprocess.run([PROGRAM, "--sim", bench[1], "serve", "--listen", readonly.hostport], capture_output=True,
                       text=True, env=environment(bench[0]), timeout=30)
    assert r.returncode == 1 and "cannot listen on " + readonly.hostport in r.stderr


def test_device_picks_one_controller(bench):
    d = Dashboard(bench[0], bench[1], rate="10", listen="127.0.0.1:0", device="COM6")
    try:
        assert [c["name"] for c in d.wait_online(1)] == ["SIM00002"]
    finally:
        d.stop()


@pytest.mark.parametrize("listen,reason", [("8740", "HOST:PORT"), ("127.0.0.1:99999", "port"),
                                           ("127.0.0.1:http", "port"), ("a/b:80", "host")])
def test_bad_listen_addresses_are_usage_errors(bench, listen, reason):
    import subprocess
    from serve_support import PROGRAM, environment
    r = subprocess.run([PROGRAM, "--sim", bench[1], "serve", "--listen", listen], capture_output=True, text=True,
                       env=environment(bench[0]), timeout=30)
    assert r.returncode == 2 and reason in r.stderr


def test_an_unplugged_controller_shows_lost_and_comes_back(bench):
    directory, path = bench
    d = Dashboard(directory, path)
    try:
        d.wait_online(2)
        write_bench(directory, count=1)  # SIM00002 unplugged

        def state_of_second():
            return {c["name"]: c for c in d.get("/api/controllers")[1]}["SIM00002"]

        deadline = time.monotonic() + 30
        while state_of_second()["state"] != "lost":
            assert time.monotonic() < deadline
            time.sleep(0.2)
        assert state_of_second()["reason"]
        assert d.wait_online(1)[0]["state"] == "online"  # the other one goes on
        write_bench(directory, count=2)  # plugged in again
        d.wait_online(2)
    finally:
        d.stop()


def test_a_config_file_gives_what_the_command_line_leaves_out(bench):
    directory, path = bench
    token_file = f"{directory}/token"
    config = f"{directory}/dashboard.conf"
    with open(config, "w") as f:
        f.write(f"# the service's settings\nlisten = 127.0.0.1:1\nrate = 2\nallow-control = true\n"
                f"origin = https://lab.example\ntoken-file = {token_file}\nrecord-minutes = 5\n")
    tokens = []
    for run in range(2):
        d = Dashboard(directory, path, "--config", config)  # with --listen 127.0.0.1:0 and --rate 10
        try:
            assert not d.hostport.endswith(":1") and "controls on" in d.lines[0]
            assert d.token is None and f"token: the one in {token_file}" in d.lines[1]
            d.token = open(token_file).read().strip()
            tokens.append(d.token)
            assert d.get("/api/session")[1]["rateHz"] == 10  # the command line wins
            assert d.get("/api/controllers", token=False)[0] == 401
            assert d.get("/api/controllers", headers={"Host": "lab.example"})[0] == 200
        finally:
            d.stop()
        wrote = d.errors().count("wrote a new token to")
        assert wrote == (1 if run == 0 else 0)
    assert tokens[0] == tokens[1] and len(tokens[0]) == 64
    assert os.stat(token_file).st_mode & 0o777 == 0o600


@pytest.mark.parametrize("text,reason", [
    ("bogus = 1\n", 'unknown key "bogus"'),
    ("[serve]\nrate = 2\n", "no sections"),
    ("rate = 500\n", "is not 0.1 to 50 Hz"),
    ("rate = 2\nrate = 3\n", "rate"),
    (None, "cannot be read"),
])
def test_a_bad_config_file_is_a_usage_error_naming_it(bench, text, reason):
    import subprocess
    from serve_support import PROGRAM, environment
    config = f"{bench[0]}/bad.conf"
    if text is not None:
        with open(config, "w") as f:
            f.write(text)
    r = subprocess.run([PROGRAM, "--sim", bench[1], "serve", "--config", config], capture_output=True, text=True,
                       env=environment(bench[0]), timeout=30)
    assert r.returncode == 2 and config in r.stderr and reason in r.stderr, r.stderr
