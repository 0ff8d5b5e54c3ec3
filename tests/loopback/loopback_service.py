#!/usr/bin/env python3
"""A stand-in for the Quipstow cloud service, for tests on this machine only.

    python3 tests/loopback/loopback_service.py DATA_DIR [PORT] [--exit-with-stdin]

Listens on https://127.0.0.1:PORT (PORT 0 or missing: a free port), keeps its state in
DATA_DIR (SQLite database, stored files, and a throw-away CA made with openssl on first start:
DATA_DIR/tls/ca.pem is the certificate a client must trust), prints its base address on one line
and serves until it is stopped (with --exit-with-stdin: also once its standard input closes).
Only the Python standard library is used. tests/README.md describes the endpoints, the behaviours
it guarantees and the test controls under /__test/.
"""

import base64
import hashlib
import hmac
import html
import http.server
import json
import os
import re
import secrets
import socket
import sqlite3
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

CODE_TTL_S = 600
CODE_RESEND_S = 60
CODE_MAX_ATTEMPTS = 5
FLOW_TTL_S = 600
TICKET_TTL_S = 900
REAUTH_WINDOW_S = 300
FEEDBACK_LIMIT = 5  # per minute
MAX_REQUEST_BYTES = 256 * 1024 * 1024
LOGGED_BODY_BYTES = 64 * 1024
PASSWORD_MIN = 6

PHRASE_KINDS = {"group", "phrase"}
LIBRARY_KINDS = {"image_group", "image_item", "file_group", "file_item"}
PROVIDERS = ("google", "apple")
EMAIL_RE = re.compile(r"^[^@\s]+@[^@\s]+\.[^@\s]+$")
RELAY_SUFFIX = "@privaterelay.appleid.com"

SCHEMA = """
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email TEXT NOT NULL UNIQUE,
    pw_salt BLOB, pw_hash BLOB,
    login_methods TEXT NOT NULL DEFAULT '[]',
    google_email TEXT, apple_email TEXT,
    private_relay INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS tokens (
    token TEXT PRIMARY KEY, account_id INTEGER NOT NULL, issued_at REAL NOT NULL,
    via TEXT NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS codes (
    email TEXT NOT NULL, purpose TEXT NOT NULL, code TEXT NOT NULL, expires REAL NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0, sent_at REAL NOT NULL, PRIMARY KEY (email, purpose));
CREATE TABLE IF NOT EXISTS mail (
    id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT, purpose TEXT, code TEXT, at REAL);
CREATE TABLE IF NOT EXISTS records (
    account_id INTEGER NOT NULL, channel TEXT NOT NULL, key TEXT NOT NULL, kind TEXT NOT NULL,
    rid TEXT NOT NULL, data TEXT NOT NULL, deleted INTEGER NOT NULL, seq INTEGER NOT NULL,
    wire TEXT NOT NULL, PRIMARY KEY (account_id, channel, key));
CREATE TABLE IF NOT EXISTS cursors (
    account_id INTEGER NOT NULL, channel TEXT NOT NULL, seq INTEGER NOT NULL,
    PRIMARY KEY (account_id, channel));
CREATE TABLE IF NOT EXISTS images (
    account_id INTEGER NOT NULL, name TEXT NOT NULL, file TEXT NOT NULL,
    PRIMARY KEY (account_id, name));
CREATE TABLE IF NOT EXISTS objects (
    key TEXT PRIMARY KEY, account_id INTEGER NOT NULL, kind TEXT NOT NULL, item_id TEXT NOT NULL,
    size INTEGER NOT NULL, stored INTEGER NOT NULL DEFAULT 0, confirmed INTEGER NOT NULL DEFAULT 0,
    deleted INTEGER NOT NULL DEFAULT 0, file TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tickets (
    ticket TEXT PRIMARY KEY, key TEXT NOT NULL, method TEXT NOT NULL, expires REAL NOT NULL);
CREATE TABLE IF NOT EXISTS flows (
    flow_id TEXT PRIMARY KEY, provider TEXT NOT NULL, intent TEXT NOT NULL, challenge TEXT NOT NULL,
    status TEXT NOT NULL, short_code TEXT, email TEXT, account_id INTEGER, created REAL NOT NULL);
CREATE TABLE IF NOT EXISTS feedback (
    id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL, message TEXT NOT NULL,
    contact TEXT, app_version TEXT, platform TEXT, lang TEXT, created_at REAL NOT NULL,
    reply TEXT NOT NULL DEFAULT '', replied_at REAL, unread INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS documents (path TEXT PRIMARY KEY, status INTEGER NOT NULL, body BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS request_log (id INTEGER PRIMARY KEY AUTOINCREMENT, entry TEXT NOT NULL);
"""

DEFAULT_SETTINGS = {
    "library_sync_open": True,
    "mail_enabled": True,
    "google_web_enabled": True,
    "apple_web_enabled": True,
    # An e-mail address: the browser sign-in page picks it and continues by itself, as a provider's
    # redirect back to the service would once the person has chosen an account.
    "web_page_auto_email": None,
}


class ApiError(Exception):
    """A refusal: the status and the "detail" member of the reply body."""

    def __init__(self, status, detail):
        super().__init__(detail)
        self.status = status
        self.detail = detail


class Reply:
    def __init__(self, status=200, body=b"", content_type="application/json"):
        self.status = status
        self.body = body
        self.content_type = content_type

    @staticmethod
    def json(value, status=200):
        return Reply(status, json.dumps(value, ensure_ascii=False).encode("utf-8"))


def invalid(field):
    # The shape of a validation failure: a list, so the client shows its generic input hint.
    return ApiError(422, [{"loc": ["body", field], "msg": "field required or of the wrong type"}])


def b64url_sha256(text):
    digest = hashlib.sha256(text.encode("utf-8")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


# ----------------------------------------------------------------------------------------------
# TLS material


def ensure_certificates(tls_dir):
    ca, cert, key = (os.path.join(tls_dir, n) for n in ("ca.pem", "server.pem", "server.key"))
    if all(os.path.exists(p) for p in (ca, cert, key)):
        return cert, key
    os.makedirs(tls_dir, mode=0o700, exist_ok=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]

    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=tls_dir, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)

    with open(os.path.join(tls_dir, "ext.cnf"), "w", encoding="ascii") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj",
            "/CN=Quipstow Loopback Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "30", "-extfile", "ext.cnf")
    return cert, key


# ----------------------------------------------------------------------------------------------
# State


class State:
    """The database and the stored files. Every method runs under the server's one lock."""

    def __init__(self, data_dir, base_url):
        self.data_dir = data_dir
        self.base_url = base_url
        self.blob_dir = os.path.join(data_dir, "blobs")
        os.makedirs(self.blob_dir, exist_ok=True)
        self.db = sqlite3.connect(os.path.join(data_dir, "service.sqlite3"), check_same_thread=False)
        # A test service: a commit need not wait for the disk (a crash of the machine may lose the
        # last writes, a crash of the process loses nothing), which keeps long test runs quick.
        self.db.execute("PRAGMA journal_mode=WAL")
        self.db.execute("PRAGMA synchronous=NORMAL")
        self.db.row_factory = sqlite3.Row
        self.db.executescript(SCHEMA)
        self.faults = []

    # -- generic helpers

    def one(self, sql, *args):
        return self.db.execute(sql, args).fetchone()

    def all(self, sql, *args):
        return self.db.execute(sql, args).fetchall()

    def setting(self, name):
        row = self.one("SELECT value FROM settings WHERE name = ?", name)
        return json.loads(row["value"]) if row else DEFAULT_SETTINGS[name]

    def reset(self):
        for table in ("accounts", "tokens", "codes", "mail", "records", "cursors", "images", "objects",
                      "tickets", "flows", "feedback", "documents", "settings", "request_log"):
            self.db.execute(f"DELETE FROM {table}")
        self.db.execute("DELETE FROM sqlite_sequence")
        self.db.commit()
        for name in os.listdir(self.blob_dir):
            os.unlink(os.path.join(self.blob_dir, name))
        self.faults = []

    def new_blob_path(self):
        return os.path.join(self.blob_dir, secrets.token_hex(16))

    # -- accounts and tokens

    @staticmethod
    def hash_password(password, salt):
        return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, 20000)

    def create_account(self, email, password=None, methods=None, google_email=None, apple_email=None,
                       relay=False):
        salt = pw_hash = None
        if password is not None:
            salt = secrets.token_bytes(16)
            pw_hash = self.hash_password(password, salt)
        methods = methods if methods is not None else (["password"] if password is not None else [])
        cur = self.db.execute(
            "INSERT INTO accounts (email, pw_salt, pw_hash, login_methods, google_email, apple_email,"
            " private_relay) VALUES (?, ?, ?, ?, ?, ?, ?)",
            (email, salt, pw_hash, json.dumps(methods), google_email, apple_email, int(relay)))
        return cur.lastrowid

    def check_password(self, account, password):
        if account["pw_hash"] is None or not isinstance(password, str):
            return False
        return hmac.compare_digest(self.hash_password(password, account["pw_salt"]), account["pw_hash"])

    def set_password(self, account_id, password):
        salt = secrets.token_bytes(16)
        self.db.execute("UPDATE accounts SET pw_salt = ?, pw_hash = ? WHERE id = ?",
                        (salt, self.hash_password(password, salt), account_id))
        self.add_method(account_id, "password")

    def methods(self, account_id):
        return json.loads(self.one("SELECT login_methods FROM accounts WHERE id = ?", account_id)[0])

    def add_method(self, account_id, method):
        methods = self.methods(account_id)
        if method not in methods:
            methods.append(method)
        self.db.execute("UPDATE accounts SET login_methods = ? WHERE id = ?", (json.dumps(methods), account_id))

    def issue_token(self, account_id, via):
        token = secrets.token_urlsafe(24)
        self.db.execute("INSERT INTO tokens (token, account_id, issued_at, via) VALUES (?, ?, ?, ?)",
                        (token, account_id, time.time(), via))
        return token

    def token_row(self, token):
        return self.one("SELECT * FROM tokens WHERE token = ? AND revoked = 0", token)

    def account(self, account_id):
        return self.one("SELECT * FROM accounts WHERE id = ?", account_id)

    def account_by_email(self, email):
        return self.one("SELECT * FROM accounts WHERE email = ?", email)

    def delete_account(self, account_id):
        for table in ("tokens", "records", "cursors", "feedback"):
            self.db.execute(f"DELETE FROM {table} WHERE account_id = ?", (account_id,))
        for row in self.all("SELECT file FROM images WHERE account_id = ?", account_id):
            self.unlink(row["file"])
        for row in self.all("SELECT file FROM objects WHERE account_id = ?", account_id):
            self.unlink(row["file"])
        self.db.execute("DELETE FROM images WHERE account_id = ?", (account_id,))
        self.db.execute("DELETE FROM objects WHERE account_id = ?", (account_id,))
        self.db.execute("DELETE FROM accounts WHERE id = ?", (account_id,))

    @staticmethod
    def unlink(path):
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass

    def account_json(self, account_id):
        a = self.account(account_id)
        unread = self.one("SELECT COUNT(*) FROM feedback WHERE account_id = ? AND unread = 1", account_id)[0]
        return {
            "id": a["id"],
            "email": a["email"],
            "login_methods": json.loads(a["login_methods"]),
            "google_email": a["google_email"],
            "email_is_private_relay": bool(a["private_relay"]),
            "feedback_unread": unread,
        }

    # -- e-mail codes

    def send_code(self, email, purpose):
        now = time.time()
        row = self.one("SELECT * FROM codes WHERE email = ? AND purpose = ?", email, purpose)
        if row and now - row["sent_at"] < CODE_RESEND_S:
            raise ApiError(429, "please wait before requesting another code")
        code = f"{secrets.randbelow(1_000_000):06d}"
        self.db.execute("INSERT OR REPLACE INTO codes (email, purpose, code, expires, attempts, sent_at)"
                        " VALUES (?, ?, ?, ?, 0, ?)", (email, purpose, code, now + CODE_TTL_S, now))
        self.db.execute("INSERT INTO mail (email, purpose, code, at) VALUES (?, ?, ?, ?)",
                        (email, purpose, code, now))

    def use_code(self, email, purpose, code):
        row = self.one("SELECT * FROM codes WHERE email = ? AND purpose = ?", email, purpose)
        if not row or row["expires"] < time.time():
            raise ApiError(400, "code expired or not requested")
        if row["attempts"] >= CODE_MAX_ATTEMPTS:
            raise ApiError(400, "too many attempts, request a new code")
        if not hmac.compare_digest(str(code), row["code"]):
            # Counted even though the request fails: the count must survive the refusal.
            self.db.execute("UPDATE codes SET attempts = attempts + 1 WHERE email = ? AND purpose = ?",
                            (email, purpose))
            self.db.commit()
            raise ApiError(400, "wrong code")
        self.db.execute("DELETE FROM codes WHERE email = ? AND purpose = ?", (email, purpose))

    # -- records

    def write_changes(self, account_id, channel, changes, raw=False):
        """Stores each change under the next sequence number of the account's channel; a later
        change of a key replaces the earlier one. Deletions are kept for good, with empty data.
        raw: store each record exactly as given (test control), malformed ones included."""
        seq = self.cursor(account_id, channel)
        for change in changes:
            seq += 1
            if raw:
                wire = change
            else:
                deleted = bool(change.get("deleted"))
                wire = {"kind": change["kind"], "id": change["id"], "data": {} if deleted else change["data"],
                        "updated_at": change["updated_at"], "deleted": deleted}
            self.db.execute(
                "INSERT OR REPLACE INTO records (account_id, channel, key, kind, rid, data, deleted, seq, wire)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                (account_id, channel, f"{change.get('kind')}:{change.get('id')}", str(change.get("kind")),
                 str(change.get("id")), json.dumps(wire.get("data"), ensure_ascii=False),
                 int(wire.get("deleted") is True), seq, json.dumps(wire, ensure_ascii=False)))
        self.db.execute("INSERT OR REPLACE INTO cursors (account_id, channel, seq) VALUES (?, ?, ?)",
                        (account_id, channel, seq))
        return seq

    def cursor(self, account_id, channel):
        row = self.one("SELECT seq FROM cursors WHERE account_id = ? AND channel = ?", account_id, channel)
        return row["seq"] if row else 0

    def records_since(self, account_id, channel, since):
        rows = self.all("SELECT wire FROM records WHERE account_id = ? AND channel = ? AND seq > ? ORDER BY seq",
                        account_id, channel, since)
        return [json.loads(r["wire"]) for r in rows]

    def record(self, account_id, channel, key):
        return self.one("SELECT * FROM records WHERE account_id = ? AND channel = ? AND key = ?",
                        account_id, channel, key)

    # -- pre-signed addresses

    def ticket(self, key, method):
        ticket = secrets.token_urlsafe(24)
        self.db.execute("INSERT INTO tickets (ticket, key, method, expires) VALUES (?, ?, ?, ?)",
                        (ticket, key, method, time.time() + TICKET_TTL_S))
        return f"{self.base_url}/blob/{ticket}"

    def object_for_ticket(self, ticket, method):
        row = self.one("SELECT * FROM tickets WHERE ticket = ? AND method = ?", ticket, method)
        if not row or row["expires"] < time.time():
            return None
        obj = self.one("SELECT * FROM objects WHERE key = ? AND deleted = 0", row["key"])
        return obj

    # -- request log

    def log(self, entry):
        self.db.execute("INSERT INTO request_log (entry) VALUES (?)", (json.dumps(entry, ensure_ascii=False),))
        self.db.commit()


# ----------------------------------------------------------------------------------------------
# Endpoints


class Context:
    def __init__(self, handler, method, path, query, headers, body):
        self.handler = handler
        self.method = method
        self.path = path
        self.query = query
        self.headers = headers
        self.body = body
        self.state = handler.server.state

    def json(self):
        if not self.body:
            raise ApiError(400, "body required")
        try:
            value = json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            raise ApiError(400, "malformed JSON") from None
        if not isinstance(value, dict):
            raise ApiError(422, [{"loc": ["body"], "msg": "an object is required"}])
        return value

    def bearer(self):
        value = self.headers.get("authorization", "")
        token = value[7:] if value.startswith("Bearer ") else ""
        row = self.state.token_row(token) if token else None
        if not row or not self.state.account(row["account_id"]):
            raise ApiError(401, "not signed in")
        return row

    def optional_bearer(self):
        return self.bearer() if "authorization" in self.headers else None


def text_field(body, name, required=True):
    value = body.get(name)
    if value is None and not required:
        return None
    if not isinstance(value, str):
        raise invalid(name)
    return value


def valid_email(email):
    if not EMAIL_RE.match(email):
        raise ApiError(422, "invalid email")


def require_tier_header(ctx):
    if ctx.headers.get("x-storage-tiers") != "1":
        raise ApiError(400, "X-Storage-Tiers required")


def ep_send_code(ctx):
    body = ctx.json()
    email = text_field(body, "email")
    purpose = text_field(body, "purpose")
    valid_email(email)
    if purpose not in ("register", "reset"):
        raise invalid("purpose")
    if not ctx.state.setting("mail_enabled"):
        raise ApiError(503, "email sending is not configured")
    account = ctx.state.account_by_email(email)
    if purpose == "register" and account:
        raise ApiError(409, "email already registered")
    if purpose == "reset" and not account:
        return Reply.json({})  # the same answer as for a known address
    ctx.state.send_code(email, purpose)
    return Reply.json({})


def ep_register(ctx):
    body = ctx.json()
    email, code, password = (text_field(body, n) for n in ("email", "code", "password"))
    text_field(body, "device")
    valid_email(email)
    if email.endswith(RELAY_SUFFIX):
        raise ApiError(422, "private_relay_not_allowed")
    if len(password) < PASSWORD_MIN:
        raise invalid("password")
    if ctx.state.account_by_email(email):
        raise ApiError(409, "email already registered")
    ctx.state.use_code(email, "register", code)
    account_id = ctx.state.create_account(email, password=password)
    return Reply.json({"token": ctx.state.issue_token(account_id, "password")})


def ep_reset(ctx):
    body = ctx.json()
    email, code, password = (text_field(body, n) for n in ("email", "code", "new_password"))
    text_field(body, "device")
    if len(password) < PASSWORD_MIN:
        raise invalid("new_password")
    ctx.state.use_code(email, "reset", code)
    account = ctx.state.account_by_email(email)
    if not account:
        raise ApiError(400, "code expired or not requested")
    ctx.state.set_password(account["id"], password)
    return Reply.json({"token": ctx.state.issue_token(account["id"], "password")})


def ep_login(ctx):
    body = ctx.json()
    email, password = text_field(body, "email"), text_field(body, "password")
    text_field(body, "device")
    account = ctx.state.account_by_email(email)
    if not account or not ctx.state.check_password(account, password):
        raise ApiError(401, "wrong email or password")
    return Reply.json({"token": ctx.state.issue_token(account["id"], "password")})


def ep_logout(ctx):
    token = ctx.bearer()
    ctx.json()
    ctx.state.db.execute("UPDATE tokens SET revoked = 1 WHERE token = ?", (token["token"],))
    return Reply.json({})


def ep_account_me(ctx):
    return Reply.json(ctx.state.account_json(ctx.bearer()["account_id"]))


def ep_account_delete(ctx):
    token = ctx.bearer()
    password = text_field(ctx.json(), "password")
    account = ctx.state.account(token["account_id"])
    if account["pw_hash"] is not None:
        if not ctx.state.check_password(account, password):
            raise ApiError(403, "wrong password")
    elif password != "":
        raise ApiError(403, "wrong password")
    elif token["via"] not in PROVIDERS or time.time() - token["issued_at"] > REAUTH_WINDOW_S:
        raise ApiError(403, "reauth_required")
    ctx.state.delete_account(account["id"])
    return Reply.json({})


def ep_unlink_google(ctx):
    token = ctx.bearer()
    password = text_field(ctx.json(), "password", required=False)
    account = ctx.state.account(token["account_id"])
    methods = json.loads(account["login_methods"])
    if "google" not in methods:
        raise ApiError(409, "google_not_linked")
    if password is not None:
        if not ctx.state.check_password(account, password):
            raise ApiError(403, "wrong password")
    elif time.time() - token["issued_at"] > REAUTH_WINDOW_S:
        raise ApiError(403, "reauth_required")
    methods.remove("google")
    if not methods:
        raise ApiError(409, "last_login_method")
    ctx.state.db.execute("UPDATE accounts SET login_methods = ?, google_email = NULL WHERE id = ?",
                         (json.dumps(methods), account["id"]))
    return Reply.json({})


def parse_changes(body, kinds):
    since = body.get("since")
    changes = body.get("changes")
    if not is_int(since) or since < 0 or not isinstance(changes, list):
        raise ApiError(400, "invalid sync request")
    for c in changes:
        if not (isinstance(c, dict) and c.get("kind") in kinds and isinstance(c.get("id"), str) and c["id"]
                and isinstance(c.get("data"), dict) and is_int(c.get("updated_at"))
                and (c.get("deleted") is None or isinstance(c.get("deleted"), bool))):
            raise ApiError(400, "invalid change")
    return since, changes


def ep_sync(ctx):
    account_id = ctx.bearer()["account_id"]
    since, changes = parse_changes(ctx.json(), PHRASE_KINDS)
    ctx.state.write_changes(account_id, "sync", changes)
    return Reply.json({"cursor": ctx.state.cursor(account_id, "sync"),
                       "changes": ctx.state.records_since(account_id, "sync", since)})


def ep_library_sync(ctx):
    account_id = ctx.bearer()["account_id"]
    if not ctx.state.setting("library_sync_open"):
        raise ApiError(403, "file sync not open yet")
    since, changes = parse_changes(ctx.json(), LIBRARY_KINDS)
    st = ctx.state
    for c in changes:
        if c["kind"].endswith("_item") and not c.get("deleted"):
            key = c["data"].get("cloudKey")
            obj = st.one("SELECT * FROM objects WHERE key = ? AND account_id = ? AND confirmed = 1 AND deleted = 0",
                         key, account_id) if isinstance(key, str) else None
            if not obj:
                raise ApiError(400, "missing cloudKey")
    for c in changes:
        if c["kind"].endswith("_item") and c.get("deleted"):
            old = st.record(account_id, "library", f"{c['kind']}:{c['id']}")
            data = json.loads(old["data"]) if old else None
            key = data.get("cloudKey") if isinstance(data, dict) else None
            obj = st.one("SELECT * FROM objects WHERE key = ? AND account_id = ?", key, account_id) if key else None
            if obj:
                st.unlink(obj["file"])
                st.db.execute("UPDATE objects SET deleted = 1, confirmed = 0, stored = 0 WHERE key = ?", (key,))
    st.write_changes(account_id, "library", changes)
    return Reply.json({"cursor": st.cursor(account_id, "library"),
                       "changes": st.records_since(account_id, "library", since)})


def image_name(ctx):
    name = urllib.parse.unquote(ctx.path[len("/images/"):], errors="strict")
    if not name or "/" in name or "\\" in name or "\0" in name or name.startswith("."):
        raise ApiError(400, "invalid name")
    return name


def ep_image(ctx):
    account_id = ctx.bearer()["account_id"]
    name = image_name(ctx)
    st = ctx.state
    row = st.one("SELECT file FROM images WHERE account_id = ? AND name = ?", account_id, name)
    if ctx.method == "GET":
        if not row:
            raise ApiError(404, "not found")
        with open(row["file"], "rb") as f:
            return Reply(200, f.read(), "application/octet-stream")
    path = row["file"] if row else st.new_blob_path()
    with open(path, "wb") as f:
        f.write(ctx.body)
    st.db.execute("INSERT OR REPLACE INTO images (account_id, name, file) VALUES (?, ?, ?)", (account_id, name, path))
    return Reply.json({})


def library_open(ctx):
    if not ctx.state.setting("library_sync_open"):
        raise ApiError(403, "file sync not open yet")


def ep_upload_url(ctx):
    account_id = ctx.bearer()["account_id"]
    library_open(ctx)
    body = ctx.json()
    kind, size, item_id = body.get("kind"), body.get("size"), body.get("item_id")
    if kind not in ("image", "file") or not is_int(size) or size < 0 or not isinstance(item_id, str) or not item_id:
        raise invalid("kind")
    st = ctx.state
    record = st.record(account_id, "library", f"{kind}_item:{item_id}")
    if record and record["deleted"]:
        raise ApiError(410, "library item deleted")
    key = f"u{account_id}/{kind}/{item_id}"
    obj = st.one("SELECT * FROM objects WHERE key = ?", key)
    if obj and obj["confirmed"] and not obj["deleted"] and obj["size"] == size:
        return Reply.json({"key": key, "confirmed": True})
    path = obj["file"] if obj else st.new_blob_path()
    st.db.execute("INSERT OR REPLACE INTO objects (key, account_id, kind, item_id, size, stored, confirmed, deleted, file)"
                  " VALUES (?, ?, ?, ?, ?, 0, 0, 0, ?)", (key, account_id, kind, item_id, size, path))
    return Reply.json({"key": key, "url": st.ticket(key, "PUT"), "confirmed": False})


def owned_object(ctx, account_id):
    key = ctx.json().get("key")
    obj = ctx.state.one("SELECT * FROM objects WHERE key = ? AND account_id = ?", key, account_id) \
        if isinstance(key, str) else None
    if not obj:
        raise ApiError(404, "not found")
    if obj["deleted"]:
        raise ApiError(410, "library item deleted")
    return obj


def ep_confirm(ctx):
    account_id = ctx.bearer()["account_id"]
    library_open(ctx)
    obj = owned_object(ctx, account_id)
    if not obj["stored"]:
        raise ApiError(409, "upload incomplete")
    ctx.state.db.execute("UPDATE objects SET confirmed = 1 WHERE key = ?", (obj["key"],))
    return Reply.json({})


def ep_download_url(ctx):
    account_id = ctx.bearer()["account_id"]
    library_open(ctx)
    obj = owned_object(ctx, account_id)
    if not obj["confirmed"]:
        raise ApiError(404, "not found")
    return Reply.json({"url": ctx.state.ticket(obj["key"], "GET")})


def ep_feedback(ctx):
    account_id = ctx.bearer()["account_id"]
    body = ctx.json()
    message = text_field(body, "message")
    fields = [text_field(body, n, required=False) for n in ("contact", "app_version", "platform", "lang")]
    if not message.strip():
        raise invalid("message")
    st = ctx.state
    recent = st.one("SELECT COUNT(*) FROM feedback WHERE account_id = ? AND created_at > ?",
                    account_id, time.time() - 60)[0]
    if recent >= FEEDBACK_LIMIT:
        raise ApiError(429, "too many feedbacks, try again later")
    st.db.execute("INSERT INTO feedback (account_id, message, contact, app_version, platform, lang, created_at)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?)", (account_id, message, *fields, time.time()))
    return Reply.json({})


def ep_feedback_mine(ctx):
    account_id = ctx.bearer()["account_id"]
    rows = ctx.state.all("SELECT * FROM feedback WHERE account_id = ? ORDER BY id DESC", account_id)
    return Reply.json([{"message": r["message"], "created_at": r["created_at"], "reply": r["reply"],
                        "replied_at": r["replied_at"], "unread": bool(r["unread"])} for r in rows])


def ep_feedback_seen(ctx):
    account_id = ctx.bearer()["account_id"]
    ctx.json()
    ctx.state.db.execute("UPDATE feedback SET unread = 0 WHERE account_id = ?", (account_id,))
    return Reply.json({})


def ep_google_nonce(ctx):
    ctx.json()
    return Reply.json({"nonce": secrets.token_urlsafe(16)})


def ep_web_start(ctx, provider):
    body = ctx.json()
    token = ctx.optional_bearer()
    intent = body.get("intent")
    challenge = text_field(body, "app_challenge")
    for name in ("edition", "device", "locale"):
        text_field(body, name)
    password = text_field(body, "password", required=False)
    if intent not in ("login", "link") or not challenge:
        raise invalid("intent")
    if not ctx.state.setting(f"{provider}_web_enabled") or body.get("edition") != "global":
        raise ApiError(403, "disabled")
    account_id = None
    if intent == "link":
        if not token:
            raise ApiError(401, "not signed in")
        account_id = token["account_id"]
        account = ctx.state.account(account_id)
        if password is not None:
            if not ctx.state.check_password(account, password):
                raise ApiError(403, "wrong password")
        elif time.time() - token["issued_at"] > REAUTH_WINDOW_S:
            raise ApiError(403, "reauth_required")
    flow_id = secrets.token_urlsafe(16)
    ctx.state.db.execute("INSERT INTO flows (flow_id, provider, intent, challenge, status, account_id, created)"
                         " VALUES (?, ?, ?, ?, 'pending', ?, ?)",
                         (flow_id, provider, intent, challenge, account_id, time.time()))
    return Reply.json({"flow_id": flow_id, "auth_url": f"{ctx.state.base_url}/auth/{provider}/web/page/{flow_id}"})


def finish_flow(state, flow, status, email):
    """Ends the provider's part of a flow: ready (with a short code), cancelled or failed."""
    code = None
    if status == "ready":
        code = f"{secrets.randbelow(100_000_000):08d}"
        state.db.execute("UPDATE flows SET status = 'ready', short_code = ?, email = ? WHERE flow_id = ?",
                         (code, email, flow["flow_id"]))
    else:
        state.db.execute("UPDATE flows SET status = ? WHERE flow_id = ?", (status, flow["flow_id"]))
    return code


def live_flow(state, provider, flow_id):
    flow = state.one("SELECT * FROM flows WHERE flow_id = ? AND provider = ?", flow_id, provider) \
        if isinstance(flow_id, str) else None
    if not flow or time.time() - flow["created"] > FLOW_TTL_S:
        return None
    return flow


def ep_web_page(ctx, provider, flow_id):
    """The provider's sign-in page that the browser opens: pick an e-mail, allow or refuse."""
    st = ctx.state
    flow = live_flow(st, provider, flow_id)
    if not flow:
        return Reply(404, b"<html><body>This sign-in link has expired.</body></html>", "text/html; charset=utf-8")
    if ctx.method == "POST":
        form = urllib.parse.parse_qs(ctx.body.decode("utf-8", "replace"))
        action = form.get("action", ["allow"])[0]
        email = form.get("email", [""])[0].strip().lower()
        if flow["status"] != "pending":
            text = "This sign-in has already finished."
        elif action == "allow" and EMAIL_RE.match(email):
            code = finish_flow(st, flow, "ready", email)
            text = f"Signed in. Return to the app, or type this code there: {code}"
        elif action == "cancel":
            finish_flow(st, flow, "cancelled", None)
            text = "Sign-in cancelled."
        else:
            finish_flow(st, flow, "failed", None)
            text = "Sign-in failed."
        page = f"<html><body><p id='result'>{html.escape(text)}</p></body></html>"
        return Reply(200, page.encode("utf-8"), "text/html; charset=utf-8")
    auto_email = st.setting("web_page_auto_email")
    script = ""
    if isinstance(auto_email, str) and auto_email:
        # json.dumps gives a script string literal; "</" is written so that it cannot end the script.
        chosen = json.dumps(auto_email).replace("</", "<\\/")
        script = ("<script>window.addEventListener('load', () => {"
                  f"const form = document.forms[0]; form.email.value = {chosen};"
                  "form.requestSubmit(form.querySelector('button[value=allow]'));});</script>")
    page = (f"<html><body><h1>Sign in with {provider.title()}</h1><form method='post'>"
            "<input name='email' value='someone@example.com'>"
            "<button name='action' value='allow'>Continue</button>"
            "<button name='action' value='cancel'>Cancel</button>"
            f"<button name='action' value='fail'>Fail</button></form>{script}</body></html>")
    return Reply(200, page.encode("utf-8"), "text/html; charset=utf-8")


def ep_web_redeem(ctx, provider):
    st = ctx.state
    body = ctx.json()
    flow = live_flow(st, provider, body.get("flow_id"))
    verifier = body.get("app_verifier")
    if not flow or not isinstance(verifier, str) or not hmac.compare_digest(b64url_sha256(verifier),
                                                                            flow["challenge"]):
        raise ApiError(400, "ticket_invalid")
    status = flow["status"]
    if body.get("probe") is True:
        return Reply.json({"status": "done" if status in ("done", "awaiting_confirm") else status})
    if body.get("confirm") is True:
        token = ctx.bearer()
        if status != "awaiting_confirm" or token["account_id"] != flow["account_id"]:
            raise ApiError(400, "ticket_invalid")
        column = "google_email" if provider == "google" else "apple_email"
        st.db.execute(f"UPDATE accounts SET {column} = ? WHERE id = ?", (flow["email"], flow["account_id"]))
        st.add_method(flow["account_id"], provider)
        st.db.execute("UPDATE flows SET status = 'done' WHERE flow_id = ?", (flow["flow_id"],))
        return Reply.json({})
    code = body.get("code")
    claim = body.get("claim") is True
    if status in ("cancelled", "failed"):
        st.db.execute("UPDATE flows SET status = 'done' WHERE flow_id = ?", (flow["flow_id"],))
        return Reply.json({"status": status})
    if status != "ready":
        raise ApiError(400, "ticket_invalid")
    if not claim and not (isinstance(code, str) and hmac.compare_digest(code, flow["short_code"])):
        raise ApiError(400, "ticket_invalid")
    email = flow["email"]
    column = "google_email" if provider == "google" else "apple_email"
    holder = st.one(f"SELECT * FROM accounts WHERE {column} = ?", email)
    if flow["intent"] == "link":
        if provider in st.methods(flow["account_id"]):
            raise ApiError(409, f"{provider}_already_linked")
        if holder and holder["id"] != flow["account_id"]:
            raise ApiError(409, "account_already_linked")
        st.db.execute("UPDATE flows SET status = 'awaiting_confirm' WHERE flow_id = ?", (flow["flow_id"],))
        return Reply.json({"status": "pending_confirm", column: email})
    if holder:
        account_id = holder["id"]
    elif st.account_by_email(email):
        raise ApiError(409, "email_exists_link_required")
    else:
        account_id = st.create_account(email, methods=[provider], relay=email.endswith(RELAY_SUFFIX),
                                       **{column: email})
    st.db.execute("UPDATE flows SET status = 'done' WHERE flow_id = ?", (flow["flow_id"],))
    return Reply.json({"status": "signed_in", "token": st.issue_token(account_id, provider), "email": email})


DEFAULT_DOCUMENTS = {
    "/app/membership-config": {
        "schema_version": 1, "revision": "loopback-1",
        "google_login_web_ready": {"cn": False, "global": True}, "google_login_sdk_ready": False,
        "apple_login_ready": False, "apple_web_ready": {"cn": False, "global": True},
    },
    "/app/latest-version": {"linux": {"version": "1.2.5", "url": "https://quipstow.app/download"}},
}


def ep_document(ctx):
    row = ctx.state.one("SELECT * FROM documents WHERE path = ?", ctx.path)
    if row:
        return Reply(row["status"], bytes(row["body"]))
    if ctx.path == "/privacy":
        return Reply(200, b"<html><body>Privacy policy of the loopback service.</body></html>", "text/html")
    return Reply.json(DEFAULT_DOCUMENTS[ctx.path])


def ep_blob(ctx):
    """A pre-signed address: PUT stores an object, GET returns it whole. No token, no tier header."""
    ticket = ctx.path[len("/blob/"):]
    st = ctx.state
    with ctx.handler.server.lock:
        obj = st.object_for_ticket(ticket, ctx.method)
    if not obj:
        return Reply(403, b"<Error><Code>AccessDenied</Code></Error>", "application/xml")
    if ctx.method == "GET":
        with open(obj["file"], "rb") as f:
            return Reply(200, f.read(), "application/octet-stream")
    if ctx.body is None or len(ctx.body) != obj["size"]:
        return Reply(400, b"<Error><Code>IncompleteBody</Code></Error>", "application/xml")
    with open(obj["file"], "wb") as f:
        f.write(ctx.body)
    with ctx.handler.server.lock:
        st.db.execute("UPDATE objects SET stored = 1 WHERE key = ?", (obj["key"],))
        st.db.commit()
    return Reply(200, b"", "text/plain")


SERVICE_ROUTES = {
    ("POST", "/auth/send-code"): ep_send_code,
    ("POST", "/auth/register"): ep_register,
    ("POST", "/auth/reset"): ep_reset,
    ("POST", "/auth/login"): ep_login,
    ("POST", "/auth/logout"): ep_logout,
    ("POST", "/auth/google/nonce"): ep_google_nonce,
    ("GET", "/account/me"): ep_account_me,
    ("POST", "/account/delete"): ep_account_delete,
    ("POST", "/account/unlink/google"): ep_unlink_google,
    ("POST", "/sync"): ep_sync,
    ("POST", "/library/sync"): ep_library_sync,
    ("POST", "/files/upload-url"): ep_upload_url,
    ("POST", "/files/confirm"): ep_confirm,
    ("POST", "/files/download-url"): ep_download_url,
    ("POST", "/feedback"): ep_feedback,
    ("GET", "/feedback/mine"): ep_feedback_mine,
    ("POST", "/feedback/seen"): ep_feedback_seen,
}
for _p in PROVIDERS:
    SERVICE_ROUTES[("POST", f"/auth/{_p}/web/start")] = lambda ctx, p=_p: ep_web_start(ctx, p)
    SERVICE_ROUTES[("POST", f"/auth/{_p}/web/redeem")] = lambda ctx, p=_p: ep_web_redeem(ctx, p)

WEB_PAGE_RE = re.compile(r"^/auth/(google|apple)/web/page/([A-Za-z0-9_-]+)$")


def route(ctx):
    """The reply for a request, and whether it needs the state lock (pre-signed transfers lock
    only around their database steps, so a slow transfer holds no one else up)."""
    key = (ctx.method, ctx.path)
    if key in SERVICE_ROUTES:
        return lambda: (require_tier_header(ctx), SERVICE_ROUTES[key](ctx))[1], True
    if ctx.method in ("GET", "PUT") and ctx.path.startswith("/images/"):
        return lambda: (require_tier_header(ctx), ep_image(ctx))[1], True
    if ctx.method in ("GET", "PUT") and ctx.path.startswith("/blob/"):
        return lambda: ep_blob(ctx), False
    if ctx.method == "GET" and (ctx.path in DEFAULT_DOCUMENTS or ctx.path == "/privacy"):
        return lambda: ep_document(ctx), True
    page = WEB_PAGE_RE.match(ctx.path)
    if page and ctx.method in ("GET", "POST"):
        return lambda: ep_web_page(ctx, page.group(1), page.group(2)), True

    def not_found():
        raise ApiError(404, "not found")
    return not_found, False


# ----------------------------------------------------------------------------------------------
# Test controls (/__test/...)


def control(ctx):
    st = ctx.state
    name = ctx.path[len("/__test/"):]
    body = json.loads(ctx.body.decode("utf-8")) if ctx.body else {}
    q = {k: v[0] for k, v in ctx.query.items()}
    if name == "reset":
        st.reset()
        return {}
    if name == "last-code":
        row = st.one("SELECT code FROM mail WHERE email = ? AND (? IS NULL OR purpose = ?) ORDER BY id DESC LIMIT 1",
                     q.get("email"), q.get("purpose"), q.get("purpose"))
        return {"code": row["code"] if row else None}
    if name == "revoke":
        if "token" in body:
            st.db.execute("UPDATE tokens SET revoked = 1 WHERE token = ?", (body["token"],))
        else:
            account = st.account_by_email(body["email"])
            st.db.execute("UPDATE tokens SET revoked = 1 WHERE account_id = ?", (account["id"] if account else -1,))
        return {}
    if name == "fault":
        fault = dict(body)
        fault.setdefault("count", 1)
        # "replace" drops the pending faults in the same step, so no request slips in between.
        if fault.pop("replace", False):
            st.faults = []
        st.faults.append(fault)
        return {}
    if name == "clear-faults":
        st.faults = []
        return {}
    if name == "account":
        account_id = st.create_account(body["email"], password=body.get("password"),
                                       methods=body.get("login_methods"), google_email=body.get("google_email"),
                                       apple_email=body.get("apple_email"),
                                       relay=bool(body.get("email_is_private_relay")))
        methods = st.methods(account_id)
        via = "password" if "password" in methods or not methods else methods[0]
        return {"id": account_id, "token": st.issue_token(account_id, body.get("token_via", via))}
    if name == "age-tokens":
        account = st.account_by_email(body["email"])
        st.db.execute("UPDATE tokens SET issued_at = issued_at - ? WHERE account_id = ?",
                      (float(body["seconds"]), account["id"] if account else -1))
        return {}
    if name == "records":
        account = st.account_by_email(body.get("email") or q.get("email"))
        channel = body.get("channel") or q.get("channel", "sync")
        if ctx.method == "GET":
            return {"cursor": st.cursor(account["id"], channel),
                    "changes": st.records_since(account["id"], channel, int(q.get("since", 0)))}
        # Written as given: malformed records are allowed here, to test the client's checks.
        st.write_changes(account["id"], channel, body["changes"], raw=True)
        return {"cursor": st.cursor(account["id"], channel)}
    if name == "requests":
        entries = [] if ctx.method == "POST" and not body.get("take") else \
            [json.loads(r["entry"]) for r in st.all("SELECT entry FROM request_log ORDER BY id")]
        if ctx.method == "POST":
            st.db.execute("DELETE FROM request_log")
            return {"requests": entries} if body.get("take") else {}
        return {"requests": entries}
    if name == "flow":
        flow = st.one("SELECT * FROM flows WHERE flow_id = ?", body["flow_id"]) if "flow_id" in body else \
            st.one("SELECT * FROM flows ORDER BY created DESC LIMIT 1")
        if not flow:
            raise ApiError(404, "no such flow")
        code = finish_flow(st, flow, body.get("status", "ready"), body.get("email", "someone@example.com"))
        return {"flow_id": flow["flow_id"], "code": code}
    if name == "settings":
        for key, value in body.items():
            if key not in DEFAULT_SETTINGS:
                raise ApiError(400, f"unknown setting {key}")
            st.db.execute("INSERT OR REPLACE INTO settings (name, value) VALUES (?, ?)", (key, json.dumps(value)))
        return {}
    if name == "document":
        raw = body["raw_body"].encode("utf-8") if "raw_body" in body else json.dumps(body["body"]).encode("utf-8")
        st.db.execute("INSERT OR REPLACE INTO documents (path, status, body) VALUES (?, ?, ?)",
                      (body["path"], body.get("status", 200), raw))
        return {}
    if name == "feedback-reply":
        account = st.account_by_email(body["email"])
        row = st.one("SELECT id FROM feedback WHERE account_id = ? ORDER BY id DESC LIMIT 1", account["id"])
        st.db.execute("UPDATE feedback SET reply = ?, replied_at = ?, unread = 1 WHERE id = ?",
                      (body["reply"], time.time(), row["id"]))
        return {}
    raise ApiError(404, "unknown control")


# ----------------------------------------------------------------------------------------------
# HTTP


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuipstowLoopback/1"

    def log_message(self, fmt, *args):  # quiet: the request log is the record
        pass

    def do_GET(self):
        self.handle_request("GET")

    def do_POST(self):
        self.handle_request("POST")

    def do_PUT(self):
        self.handle_request("PUT")

    def do_DELETE(self):
        self.handle_request("DELETE")

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_REQUEST_BYTES:
            raise ApiError(413, "request too large")
        return self.rfile.read(length) if length else b""

    def handle_request(self, method):
        server = self.server
        self.close_connection = True
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        headers = {k.lower(): v for k, v in self.headers.items()}
        try:
            body = self.read_body()
        except ApiError as e:
            self.send_reply(Reply.json({"detail": e.detail}, e.status))
            return
        ctx = Context(self, method, path, urllib.parse.parse_qs(url.query), headers, body)

        if path.startswith("/__test/"):
            if self.client_address[0] not in ("127.0.0.1", "::1"):
                self.send_reply(Reply.json({"detail": "not found"}, 404))
                return
            try:
                with server.lock:
                    result = control(ctx)
                    server.state.db.commit()
                self.send_reply(Reply.json(result))
            except ApiError as e:
                self.send_reply(Reply.json({"detail": e.detail}, e.status))
            except Exception as e:  # pylint: disable=broad-except
                self.send_reply(Reply.json({"detail": f"control failed: {e!r}"}, 400))
            return

        entry = {"method": method, "path": path, "query": url.query, "headers": headers, "length": len(body)}
        if path in ("/sync", "/library/sync") and body:
            try:
                entry["changes"] = len(json.loads(body)["changes"])
            except (ValueError, KeyError, TypeError):
                pass
        if body:
            if len(body) <= LOGGED_BODY_BYTES:
                try:
                    entry["body"] = body.decode("utf-8")
                except UnicodeDecodeError:
                    entry["body_base64"] = base64.b64encode(body).decode("ascii")
        with server.lock:
            fault = server.take_fault(method, path)
            if fault:
                entry["fault"] = True
            server.state.log(entry)

        if fault and fault.get("delay"):
            time.sleep(float(fault["delay"]))
        if fault and fault.get("cut") == "head":
            self.cut()
            return
        if fault and ("status" in fault or "raw_body" in fault or "raw_body_b64" in fault):
            if "raw_body_b64" in fault:
                raw = base64.b64decode(fault["raw_body_b64"])
            elif "raw_body" in fault:
                raw = fault["raw_body"].encode("utf-8")
            else:
                raw = json.dumps(fault.get("body", {})).encode("utf-8")
            self.send_reply(Reply(fault.get("status", 200), raw), fault)
            return

        action, locked = route(ctx)
        try:
            if locked:
                with server.lock:
                    try:
                        reply = action()
                        server.state.db.commit()
                    except BaseException:
                        server.state.db.rollback()
                        raise
            else:
                reply = action()
        except ApiError as e:
            reply = Reply.json({"detail": e.detail}, e.status)
        except Exception as e:  # pylint: disable=broad-except
            reply = Reply.json({"detail": f"internal error: {e!r}"}, 500)
        self.send_reply(reply, fault)

    def send_reply(self, reply, fault=None):
        self.send_response(reply.status)
        self.send_header("Content-Type", reply.content_type)
        self.send_header("Content-Length", str(len(reply.body)))
        self.send_header("Connection", "close")
        self.end_headers()
        body = reply.body
        if fault and (fault.get("stall") or fault.get("cut") == "body"):
            half = len(body) // 2
            self.wfile.write(body[:half])
            self.wfile.flush()
            if fault.get("cut") == "body":
                self.cut()
                return
            time.sleep(float(fault["stall"]))
            body = body[half:]
        try:
            self.wfile.write(body)
            self.wfile.flush()
        except OSError:
            pass

    def cut(self):
        """Drops the connection at once, without a TLS close or an HTTP answer."""
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
        except OSError:
            pass
        self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, ssl_context, data_dir):
        super().__init__(address, Handler)
        self.ssl_context = ssl_context
        self.lock = threading.RLock()
        self.base_url = f"https://127.0.0.1:{self.server_address[1]}"
        self.state = State(data_dir, self.base_url)

    def take_fault(self, method, path):
        for fault in self.state.faults:
            want = fault.get("path", "")
            matches = path.startswith(want[:-1]) if want.endswith("*") else path == want
            if matches and fault.get("method", method) == method:
                if fault.get("after", 0) > 0:
                    fault["after"] -= 1
                    continue
                fault["count"] -= 1
                if fault["count"] <= 0:
                    self.state.faults.remove(fault)
                return fault
        return None

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, on the request's own thread, so a client that never
        # finishes it holds up no one else.
        request.settimeout(60)
        try:
            conn = self.ssl_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(conn, client_address, self)
        except (ssl.SSLError, OSError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass


def exit_with_stdin():
    """Ends the process once standard input closes: a test that starts the service and dies
    without stopping it leaves nothing running."""
    def watch():
        while sys.stdin.buffer.read(4096):
            pass
        os._exit(0)
    threading.Thread(target=watch, daemon=True).start()


def main(argv):
    args = [a for a in argv[1:] if a != "--exit-with-stdin"]
    if len(args) < 1 or len(args) > 2:
        sys.stderr.write(__doc__)
        return 2
    if "--exit-with-stdin" in argv:
        exit_with_stdin()
    data_dir = os.path.abspath(args[0])
    port = int(args[1]) if len(args) == 2 else 0
    os.makedirs(data_dir, mode=0o700, exist_ok=True)
    cert, key = ensure_certificates(os.path.join(data_dir, "tls"))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = Server(("127.0.0.1", port), context, data_dir)
    print(server.base_url, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
