"""Checks of the loopback test service's own rules, the ones the client tests do not reach."""

import json
import os
import ssl
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

SERVICE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "loopback_service.py")


class Service:
    def __init__(self, data_dir, port=0):
        self.process = subprocess.Popen([sys.executable, SERVICE, data_dir, str(port)], stdout=subprocess.PIPE,
                                        text=True)
        self.base = self.process.stdout.readline().strip()
        self.port = int(self.base.rsplit(":", 1)[1])
        self.context = ssl.create_default_context(cafile=os.path.join(data_dir, "tls", "ca.pem"))

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()

    def call(self, method, path, body=None, token=None, tiers=True):
        data = None if body is None else json.dumps(body).encode("utf-8")
        request = urllib.request.Request(self.base + path, data=data, method=method)
        if tiers:
            request.add_header("X-Storage-Tiers", "1")
        if token:
            request.add_header("Authorization", "Bearer " + token)
        if data is not None:
            request.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(request, context=self.context, timeout=30) as reply:
                raw = reply.read()
                return reply.status, json.loads(raw) if raw else None
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")


class LoopbackServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.service = Service(cls.dir.name)

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.dir.cleanup()

    def setUp(self):
        self.s = self.service
        self.s.call("POST", "/__test/reset", {})

    def account(self, email="a@example.com", **extra):
        return self.s.call("POST", "/__test/account", dict(email=email, password="secret1", **extra))[1]["token"]

    def test_tier_header_required_on_service_paths_only(self):
        token = self.account()
        self.assertEqual(self.s.call("GET", "/account/me", token=token, tiers=False),
                         (400, {"detail": "X-Storage-Tiers required"}))
        self.assertEqual(self.s.call("GET", "/app/membership-config", tiers=False)[0], 200)

    def test_codes_wait_and_attempts(self):
        self.assertEqual(self.s.call("POST", "/auth/send-code", {"email": "n@example.com", "purpose": "register"}),
                         (200, {}))
        self.assertEqual(self.s.call("POST", "/auth/send-code", {"email": "n@example.com", "purpose": "register"}),
                         (429, {"detail": "please wait before requesting another code"}))
        self.assertEqual(self.s.call("POST", "/auth/send-code", {"email": "bad", "purpose": "register"}),
                         (422, {"detail": "invalid email"}))
        body = {"email": "n@example.com", "code": "x", "password": "secret1", "device": "Linux"}
        for _ in range(5):
            self.assertEqual(self.s.call("POST", "/auth/register", body), (400, {"detail": "wrong code"}))
        self.assertEqual(self.s.call("POST", "/auth/register", body),
                         (400, {"detail": "too many attempts, request a new code"}))
        short = dict(body, password="12345")
        self.assertEqual(self.s.call("POST", "/auth/register", short)[0], 422)
        self.assertIsInstance(self.s.call("POST", "/auth/register", short)[1]["detail"], list)
        # A reset for an unknown address answers like any other, and sends nothing.
        self.assertEqual(self.s.call("POST", "/auth/send-code", {"email": "x@example.com", "purpose": "reset"}),
                         (200, {}))
        self.assertIsNone(self.s.call("GET", "/__test/last-code?email=x@example.com")[1]["code"])

    def test_failed_sync_applies_nothing_and_cursors_stay_apart(self):
        token = self.account()
        good = {"kind": "group", "id": "g", "data": {"pos": 1}, "updated_at": 1}
        bad = {"kind": "group", "id": "h", "data": None, "updated_at": 1}
        self.assertEqual(self.s.call("POST", "/sync", {"since": 0, "changes": [good, bad]}, token)[0], 400)
        self.assertEqual(self.s.call("POST", "/sync", {"since": 0, "changes": []}, token)[1],
                         {"cursor": 0, "changes": []})
        other = self.account("b@example.com")
        self.s.call("POST", "/sync", {"since": 0, "changes": [good]}, token)
        self.assertEqual(self.s.call("POST", "/sync", {"since": 0, "changes": []}, other)[1]["cursor"], 0)

    def test_library_items_need_a_confirmed_object(self):
        token = self.account()
        item = {"kind": "image_item", "id": "i", "data": {"id": "i", "size": 3}, "updated_at": 1}
        self.assertEqual(self.s.call("POST", "/library/sync", {"since": 0, "changes": [item]}, token),
                         (400, {"detail": "missing cloudKey"}))
        ticket = self.s.call("POST", "/files/upload-url", {"kind": "image", "size": 3, "item_id": "i"}, token)[1]
        self.assertTrue(ticket["url"].startswith("https://127.0.0.1:"))
        self.assertEqual(self.s.call("POST", "/files/confirm", {"key": ticket["key"]}, token),
                         (409, {"detail": "upload incomplete"}))
        self.s.call("POST", "/__test/settings", {"library_sync_open": False})
        self.assertEqual(self.s.call("POST", "/library/sync", {"since": 0, "changes": []}, token),
                         (403, {"detail": "file sync not open yet"}))

    def test_delete_without_password_needs_a_fresh_browser_sign_in(self):
        fresh = self.s.call("POST", "/__test/account", {"email": "g@example.com", "login_methods": ["google"]})[1]
        stale = self.s.call("POST", "/__test/account",
                            {"email": "h@example.com", "login_methods": ["apple"], "token_via": "password"})[1]
        self.assertEqual(self.s.call("POST", "/account/delete", {"password": ""}, stale["token"]),
                         (403, {"detail": "reauth_required"}))
        self.assertEqual(self.s.call("POST", "/account/delete", {"password": ""}, fresh["token"]), (200, {}))

    def test_unlink_without_password_needs_a_recent_session(self):
        made = self.s.call("POST", "/__test/account", {"email": "u@example.com", "password": "secret1",
                                                       "login_methods": ["password", "google"]})[1]
        self.s.call("POST", "/__test/age-tokens", {"email": "u@example.com", "seconds": 301})
        start = {"intent": "link", "app_challenge": "c", "edition": "global", "device": "d", "locale": "en"}
        self.assertEqual(self.s.call("POST", "/auth/apple/web/start", start, made["token"]),
                         (403, {"detail": "reauth_required"}))
        self.assertEqual(self.s.call("POST", "/account/unlink/google", {}, made["token"]),
                         (403, {"detail": "reauth_required"}))
        self.assertEqual(self.s.call("POST", "/account/unlink/google", {"password": "secret1"}, made["token"]),
                         (200, {}))
        only = self.s.call("POST", "/__test/account", {"email": "o@example.com", "login_methods": ["google"]})[1]
        self.assertEqual(self.s.call("POST", "/account/unlink/google", {}, only["token"]),
                         (409, {"detail": "last_login_method"}))

    def test_sign_in_page_continues_by_itself_only_when_asked(self):
        start = {"intent": "login", "app_challenge": "c", "edition": "global", "device": "d", "locale": "en"}

        def page():
            address = self.s.call("POST", "/auth/google/web/start", start)[1]["auth_url"]
            with urllib.request.urlopen(address, context=self.s.context, timeout=30) as reply:
                return reply.read().decode("utf-8")

        self.assertNotIn("<script>", page())
        self.s.call("POST", "/__test/settings", {"web_page_auto_email": "x</script><b>@example.com"})
        shown = page()
        self.assertIn("requestSubmit", shown)
        self.assertEqual(shown.count("</script>"), 1)

    def test_state_survives_a_restart(self):
        data = tempfile.TemporaryDirectory()
        first = Service(data.name)
        token = first.call("POST", "/__test/account", {"email": "a@example.com", "password": "secret1"})[1]["token"]
        first.call("POST", "/sync", {"since": 0, "changes": [{"kind": "phrase", "id": "p", "data": {},
                                                                "updated_at": 1}]}, token)
        first.stop()
        second = Service(data.name, first.port)
        try:
            self.assertEqual(second.call("POST", "/sync", {"since": 0, "changes": []}, token)[1]["cursor"], 1)
        finally:
            second.stop()
            data.cleanup()


if __name__ == "__main__":
    unittest.main()
