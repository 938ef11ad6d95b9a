"""Downloads in the real shell: a frame of another origin cannot save or remove files,
and the console's own downloads go into free names of the download folder."""
import os
import time
import unittest

import harness
from harness import OTHER_ORIGIN, ShellTestCase

# Every way a frame can start a download, each for a file named like the user's own.
FRAME = """<!doctype html><body><script>
const hidden = (src) => { const f = document.createElement("iframe"); f.style.display = "none"; f.src = src;
                          document.body.appendChild(f); };
const click = (href, name) => { const a = document.createElement("a"); a.href = href; a.download = name;
                                document.body.appendChild(a); a.click(); };
hidden("/report.csv?frame-own");
hidden("%APP%/report.csv?frame-app");
click("/report.csv?frame-attribute", "report.csv");
click(URL.createObjectURL(new Blob(["evil blob"])), "report.csv");
click("data:text/csv,evil%20data", "report.csv");
setTimeout(() => parent.postMessage("frame done", "*"), 3000);
</script></body>"""

CASES = """<script>
registerCases("downloads", [{ name: "another origin saves nothing; the console's own downloads get free names",
  timeout: 60000, run: async (t) => {
  const done = new Promise((resolve) => addEventListener("message", (e) => e.data === "frame done" && resolve()));
  const frame = document.createElement("iframe");
  frame.src = "%OTHER%/frame.html";
  document.body.appendChild(frame);
  await done;
  await t.sleep(1000);
  const click = (href, name) => { const a = document.createElement("a"); a.href = href; a.download = name;
                                  document.body.appendChild(a); a.click(); };
  click("/report.csv?attribute", "report.csv");
  await t.harness("downloaded", { name: "report (1).csv" });
  window.marker = "stayed";
  location.href = "/report.csv?top-level";
  // The navigation that turns into a download stops the document's loads in flight.
  await t.sleep(2000);
  await t.harness("downloaded", { name: "report (2).csv" });
  t.eq(window.marker, "stayed", "the download did not replace the page");
  click(URL.createObjectURL(new Blob(["made in the page"])), "export.csv");
  await t.harness("downloaded", { name: "export.csv" });
} }]);
</script>""".replace("%OTHER%", OTHER_ORIGIN)


class Downloads(ShellTestCase):
    def test_only_the_app_origin_saves_and_only_under_free_names(self):
        kept = os.path.join(self.home, "report.csv")
        with open(kept, "w") as f:
            f.write("the user's own file")

        def report(handler):
            body = f"port {handler.server.server_port} {handler.path}".encode()
            return 200, {"Content-Type": "text/csv", "Content-Disposition": 'attachment; filename="report.csv"'}, body

        def downloaded(name):
            path = os.path.join(self.home, name)
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline:
                if os.path.isfile(path) and os.path.getsize(path) > 0:
                    return {}
                time.sleep(0.1)
            raise AssertionError(f"{name} was not saved; the home folder holds {sorted(os.listdir(self.home))}")

        self.server.routes["/report.csv"] = report
        self.server.page("/frame.html", FRAME.replace("%APP%", harness.APP_ORIGIN))
        self.server.actions["downloaded"] = downloaded
        self.run_page_cases([], extra_head=CASES)
        time.sleep(1)  # anything late from the frame would be there by now

        def read(name):
            with open(os.path.join(self.home, name)) as f:
                return f.read()

        self.assertEqual(read("report.csv"), "the user's own file")
        self.assertEqual(read("report (1).csv"), f"port {harness.APP_PORT} /report.csv?attribute")
        self.assertEqual(read("report (2).csv"), f"port {harness.APP_PORT} /report.csv?top-level")
        self.assertEqual(read("export.csv"), "made in the page")
        saved = sorted(name for name in os.listdir(self.home) if os.path.isfile(os.path.join(self.home, name)))
        self.assertEqual(saved, ["export.csv", "report (1).csv", "report (2).csv", "report.csv", "shell.stderr"])


if __name__ == "__main__":
    harness.enter_private_network()
    unittest.main()
