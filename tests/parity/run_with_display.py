"""Runs a test program on a private Xvfb server with a window manager."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402


def main():
    display = harness.Display(window_manager=True)
    try:
        # No accessibility bus, as in the end-to-end runs: nothing here reads it, and its
        # bridge keeps what it allocates until the process ends.
        env = dict(os.environ, DISPLAY=display.name, GDK_BACKEND="x11", NO_AT_BRIDGE="1", GTK_A11Y="none")
        return subprocess.run(sys.argv[1:], env=env).returncode
    finally:
        display.close()


if __name__ == "__main__":
    sys.exit(main())
