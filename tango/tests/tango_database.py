"""A private Tango database for the tests: MariaDB on a socket in a directory
of the test's own (no network, never the system's socket or port), the Tango
schema of Debian's tango-db package, and DataBaseds on an address the test
gives. Everything it starts it stops, also when a test fails.

run is a command prefix (["ip", "netns", "exec", "host1"]) for a database
host in a network namespace; by default the processes run here."""
from __future__ import annotations

import os
import shutil
import signal
import subprocess
import time
from typing import Dict, List, Optional, Sequence

MARIADBD = shutil.which("mariadbd") or "/usr/sbin/mariadbd"
INSTALL_DB = shutil.which("mariadb-install-db") or "/usr/bin/mariadb-install-db"
MARIADB = shutil.which("mariadb") or "/usr/bin/mariadb"
DATABASEDS = "/usr/lib/tango/DataBaseds"
TANGO_ADMIN = shutil.which("tango_admin") or "/usr/bin/tango_admin"
# What dbconfig-common would load into a new "tango" database.
SCHEMA = "/usr/share/dbconfig-common/data/tango-db/install/mysql"
WAIT_SECONDS = 60


def missing() -> str:
    """What the database needs and this machine lacks, as one line ("" for nothing)."""
    wanted = {"mariadb-server": [MARIADBD, INSTALL_DB, MARIADB], "tango-db": [DATABASEDS, SCHEMA, TANGO_ADMIN]}
    lacking = [package for package, files in wanted.items() if not all(os.path.exists(f) for f in files)]
    return f"no Tango database here: install {' and '.join(lacking)}" if lacking else ""


def _stop(process: Optional[subprocess.Popen], seconds: float = 10) -> None:
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class TangoDatabase:
    def __init__(self, directory: str, host: str, port: int, run: Sequence[str] = ()) -> None:
        self.directory = directory
        self.host, self.port = host, port
        self.run = list(run)
        self.socket = os.path.join(directory, "mysqld.sock")
        self.mariadbd: Optional[subprocess.Popen] = None
        self.databaseds: Optional[subprocess.Popen] = None
        os.makedirs(directory, exist_ok=True)
        # A socket path is limited to 107 bytes.
        if len(self.socket) > 100:
            raise RuntimeError(f"the directory {directory} is too deep for a socket")

    @property
    def tango_host(self) -> str:
        return f"{self.host}:{self.port}"

    def start(self) -> "TangoDatabase":
        try:
            self._start_mariadb()
            self._create_schema()
            self._start_databaseds()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self) -> None:
        _stop(self.databaseds)
        _stop(self.mariadbd, 30)

    def sql(self, statement: str) -> str:
        return self._client("-N", "-e", statement, database="tango")

    def _client(self, *arguments: str, database: str = "", stdin: Optional[str] = None) -> str:
        command = [MARIADB, "--no-defaults", "-S", self.socket, "-u", "root", *arguments]
        if database:
            command.append(database)
        done = subprocess.run(command, input=stdin, capture_output=True, text=True, timeout=WAIT_SECONDS)
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(command)}: {done.stderr.strip()}")
        return done.stdout

    def _log(self, name: str):
        return open(os.path.join(self.directory, name), "w")

    def _start_mariadb(self) -> None:
        data = os.path.join(self.directory, "data")
        subprocess.run([INSTALL_DB, "--no-defaults", f"--datadir={data}", "--user=root",
                        "--auth-root-authentication-method=normal", "--skip-test-db", "--skip-name-resolve"],
                       stdout=self._log("install-db.log"), stderr=subprocess.STDOUT, check=True, timeout=WAIT_SECONDS)
        self.mariadbd = subprocess.Popen(
            [*self.run, MARIADBD, "--no-defaults", f"--datadir={data}", f"--socket={self.socket}", "--skip-networking",
             "--user=root", f"--pid-file={os.path.join(self.directory, 'mysqld.pid')}",
             f"--log-error={os.path.join(self.directory, 'mysqld.err')}", "--innodb-buffer-pool-size=32M",
             "--skip-log-bin"],
            stdout=self._log("mariadbd.log"), stderr=subprocess.STDOUT)
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if self.mariadbd.poll() is not None:
                raise RuntimeError("mariadbd ended: " + self._tail("mysqld.err"))
            if os.path.exists(self.socket):
                try:
                    self._client("-e", "SELECT 1")
                    return
                except RuntimeError:
                    pass
            time.sleep(0.1)
        raise RuntimeError("mariadbd did not answer: " + self._tail("mysqld.err"))

    def _create_schema(self) -> None:
        self._client("-e", "CREATE DATABASE tango")
        with open(SCHEMA) as schema:
            self._client(database="tango", stdin=schema.read())

    def environment(self) -> Dict[str, str]:
        """DataBaseds's: the client library reads the socket from MARIADB_HOME's my.cnf."""
        with open(os.path.join(self.directory, "my.cnf"), "w") as config:
            config.write(f"[client]\nsocket={self.socket}\n")
        return dict(os.environ, MYSQL_USER="root", MYSQL_PASSWORD="", MARIADB_HOME=self.directory,
                    HOME=self.directory, TANGO_HOST=self.tango_host)

    def _start_databaseds(self) -> None:
        log = self._log("databaseds.log")
        self.databaseds = subprocess.Popen(
            [*self.run, DATABASEDS, "2", "-ORBendPoint", f"giop:tcp:{self.host}:{self.port}"],
            stdout=log, stderr=subprocess.STDOUT, env=self.environment())
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if self.databaseds.poll() is not None:
                raise RuntimeError("DataBaseds ended: " + self._tail("databaseds.log"))
            if "Ready to accept request" in self._tail("databaseds.log"):
                return
            time.sleep(0.1)
        raise RuntimeError("DataBaseds did not start: " + self._tail("databaseds.log"))

    def _tail(self, name: str) -> str:
        try:
            with open(os.path.join(self.directory, name)) as file:
                return file.read()[-2000:]
        except OSError:
            return ""

    def admin(self, *arguments: str) -> subprocess.CompletedProcess:
        """tango_admin against this database (from this host's namespace)."""
        return subprocess.run([*self.run, TANGO_ADMIN, *arguments], capture_output=True, text=True,
                              env=dict(os.environ, TANGO_HOST=self.tango_host), timeout=WAIT_SECONDS)


def start_database(directory: str, host: str, ports: List[int], run: Sequence[str] = ()) -> TangoDatabase:
    """Starts a database on the first of the ports that DataBaseds can take."""
    last: Optional[Exception] = None
    for port in ports:
        database = TangoDatabase(os.path.join(directory, f"db{port}"), host, port, run)
        try:
            return database.start()
        except RuntimeError as error:  # another program took the port meanwhile
            last = error
    raise RuntimeError(f"no Tango database started: {last}")
