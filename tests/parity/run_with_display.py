"""Runs a test program on a private Xvfb server with a window manager."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402


def main():
    display = harness.Display(window_manager=True)
    try:
        env = dict(os.environ, DISPLAY=display.name, GDK_BACKEND="x11")
        return subprocess.run(sys.argv[1:], env=env).returncode
    finally:
        display.close()


if __name__ == "__main__":
    sys.exit(main())
