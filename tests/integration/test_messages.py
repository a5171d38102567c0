"""Hostile and malformed page messages never crash the app, and every post settles."""

from harness import AppTestCase


class MessagesTest(AppTestCase):
    def test_every_post_settles_and_the_bridge_survives(self):
        user = self.user()
        app = self.launch(self.bundle("messages"), user)
        result = app.wait_json("result", timeout=240)
        self.assertNotIn("error", result)
        self.assertEqual(result["counts"]["hung"], 0, result["hung"])
        self.assertEqual(result["total"], 2 * result["posted"])
        self.assertGreater(result["counts"]["rejected"], 0)
        self.assertGreater(result["counts"]["resolved"], 0)
        self.assertEqual(result["after"], {"set": True, "roundTrip": True, "ready": True})
        self.assertTrue(app.alive())
        self.assertEqual(app.quit(), 0)
