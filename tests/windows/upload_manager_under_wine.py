"""UploadManager.exe under Wine, under Openbox on an X server of its own, driven by key presses
alone against vlm-server on Linux. The window opens at the folder of its profile's LastPath,
and its native tree and list, read from outside as a screen reader reads them, show "My
Computer" with every logical drive in letter order with the image of its type, each untouched
but the one that holds the folder, the folder's path from its drive, and the folder's files.
Then Start Upload, the login, the destination and the progress, by keys: the server stores every
file byte for byte, and the window saves the folder's Windows path as LastPath when it closes.

    upload_manager_under_wine.py UPLOAD_MANAGER_EXE NATIVE_CONTROLS_READER_EXE LINUX_BUILD_DIR
                                 SCREENSHOT_PNG
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
from desktop_session import XDisplay, wait_for  # noqa: E402

TITLE = "Vellumor Upload Manager"
PLACEHOLDER = "Reading\u2026"
# The tree's image of each drive type GetDriveType names (see TreeImage).
DRIVE_IMAGES = {2: 3, 3: 2, 4: 2, 5: 0, 6: 0}  # removable, fixed, remote, CD-ROM, RAM disk
FILES = {"report.txt": b"Quarterly figures\n", "Gr\u00fc\u00dfe.txt": "Gr\u00fc\u00dfe\n".encode(),
         "large.bin": os.urandom(700000)}

EXE, READER, LINUX_BUILD, SCREENSHOT = sys.argv[1:5]


def wine_output(*command):
    """What a Windows program prints. Through a file, not a pipe: Wine's own processes, started
    with the first program, keep what they inherit open long after."""
    with tempfile.TemporaryFile() as output:
        subprocess.run(["wine", *command], stdout=output, stderr=subprocess.DEVNULL, check=True,
                       timeout=120)
        output.seek(0)
        return output.read().decode("utf-8")


def windows_path(path):
    return wine_output("winepath", "-w", path).strip()


class UploadManagerUnderWine(unittest.TestCase):

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vlm-wine-window-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.x = XDisplay()
        self.addCleanup(self.x.close)
        self.x.start_window_manager()

    def start_server(self):
        data = os.path.join(self.work, "server")
        os.makedirs(os.path.join(data, "web"))
        server = subprocess.Popen(
            [os.path.join(LINUX_BUILD, "server", "vlm-server"), "--data", data, "--listen",
             "127.0.0.1", "--port", "0", "--web-port", "0", "--web-root",
             os.path.join(data, "web"), "--demo"], stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (server.terminate(), server.wait(timeout=10),
                                 server.stdout.close()))
        line = server.stdout.readline()  # "vlm-server listening upload=ADDR:PORT web=ADDR:PORT"
        fields = dict(part.split("=", 1) for part in line.split() if "=" in part)
        self.assertIn("upload", fields, "vlm-server did not start: " + line)
        return fields["upload"], fields["web"]

    def linux_client(self, server, *arguments):
        return subprocess.run(
            [os.path.join(LINUX_BUILD, "src", "cli", "vlmupload"), "--server", server,
             "--login", "demo", *arguments],
            env=dict(os.environ, VELLUMOR_PASSWORD="demo", VELLUMOR_DOMAIN="localhost",
                     VELLUMOR_CONFIG_DIR=os.path.join(self.work, "linux-config"),
                     VELLUMOR_DATA_DIR=os.path.join(self.work, "linux-data")),
            capture_output=True, text=True, check=True, timeout=120).stdout

    def read_window(self, title=TITLE, drives=False):
        """What the window `title` shows in its native controls: the logical drives (with
        `drives`), the tree's items (depth, image, flags, text) and the list's rows; None
        while it shows no tree."""
        try:
            read = wine_output(READER, title, *(["--drives"] if drives else []))
        except subprocess.CalledProcessError:
            return None
        shown = {"drive": [], "tree": [], "list": []}
        for line in read.splitlines():
            kind, _, rest = line.partition(" ")
            if kind == "drive":
                root, type_number = rest.split(" ")
                shown[kind].append((root, int(type_number)))
            elif kind == "tree":
                depth, image, flags, text = rest.split(" ", 3)
                shown[kind].append((int(depth), int(image), flags, text))
            elif kind == "list":
                shown[kind].append(rest.split(" ", 1)[1].split("\t"))
        return shown["drive"], shown["tree"], shown["list"]

    def windows_named(self, title):
        return [name for name in self.x.stacking() if name == title]

    def test_the_window_shows_the_drives_and_uploads_a_folder_by_keys(self):
        upload, web = self.start_server()
        # A folder on C: (C:\Work\Reports-...), opened from its drive item by item.
        work_folder = os.path.join(os.environ["WINEPREFIX"], "drive_c", "Work")
        os.makedirs(work_folder, exist_ok=True)
        sample = tempfile.mkdtemp(prefix="Reports-", dir=work_folder)
        self.addCleanup(shutil.rmtree, sample, ignore_errors=True)
        for name, content in FILES.items():
            with open(os.path.join(sample, name), "wb") as file:
                file.write(content)
        config = os.path.join(self.work, "config")
        os.makedirs(config)
        data = os.path.join(self.work, "data")
        sample_path = windows_path(sample)
        profile = os.path.join(config, "profile.ini")
        with open(profile, "w", encoding="utf-8") as file:
            file.write(f"[{TITLE}]\nShowStart=0,1.0.1\nLastPath={sample_path}\n")
        # A Wine session's desktop is made by its first program, on that program's display: the
        # session of the tests before (which may have had no display) is let end first.
        subprocess.run(["wineserver", "--wait"], check=False, timeout=120)
        program = subprocess.Popen(
            ["wine", EXE], cwd=self.work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=dict(os.environ, VELLUMOR_CONFIG_DIR=windows_path(config),
                     VELLUMOR_DATA_DIR=windows_path(data), VELLUMOR_SERVER=upload,
                     VELLUMOR_WEB_HOST=web))
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.wait()))

        # Up with the restored folder's files listed.
        def listed():
            shown = self.read_window(drives=True)
            return shown if shown and len(shown[2]) == len(FILES) else None
        seen = wait_for(listed, timeout=120, step=0.5)
        self.assertIsNotNone(seen, f"the window never listed the folder's files: {listed()}")
        drives, tree, rows = seen
        self.assertEqual(tree[0][:2], (0, 4), "the top item is not My Computer with its image")
        self.assertEqual(tree[0][3], "My Computer")
        tops = [(i, item) for i, item in enumerate(tree) if item[0] == 1]
        shown = [(item[3], item[1]) for _, item in tops if item[3].endswith(":\\")]
        self.assertEqual(shown, [(root, DRIVE_IMAGES[kind]) for root, kind in drives])
        # Each drive below the places, with a placeholder child that stands for its folders; only
        # the drive that holds the folder was read.
        self.assertTrue(all(item[3].endswith(":\\") for _, item in tops[-len(drives):]))
        holder = sample_path[:3]
        for index, item in tops:
            if item[3].endswith(":\\") and item[3] != holder:
                self.assertEqual(tree[index + 1][0], 2, item)
                self.assertEqual(tree[index + 1][3], PLACEHOLDER, item)
                self.assertFalse(index + 2 < len(tree) and tree[index + 2][0] == 2, item)
        # The folder's path, opened item by item from its drive, and the folder selected.
        path, chain = [], []
        for depth, _, flags, text in tree:
            del path[depth:]
            path.append(text)
            if "s" in flags:
                chain = path[1:]
        self.assertTrue(chain, "no folder is selected")
        self.assertEqual(chain[0] + "\\".join(chain[1:]), sample_path)
        self.assertEqual(sorted(row[0] for row in rows), sorted(FILES))

        window = wait_for(lambda: self.x.managed_window(TITLE))
        self.x.save_screenshot(SCREENSHOT, self.x.screen_rect(window))

        # Transfer > Start Upload, the login, the destination: My Files is chosen and open,
        # Down to Work, Enter chooses it.
        self.x.key("t", "Alt_L")
        self.x.key("s")
        self.assertIsNotNone(wait_for(
            lambda: self.x.managed_window("Enter Login ID and Password"), timeout=60),
            "Alt+T, S does not start an upload")
        self.x.type_text("demo")
        self.x.key("Tab")
        self.x.type_text("demo")
        self.x.key("Return")
        self.assertIsNotNone(wait_for(
            lambda: self.x.managed_window("Select Destination Folder"), timeout=60),
            "Enter in the login does not lead on")
        # The destination's folders, once they have come: My Files chosen and open.
        def my_files_chosen():
            shown = self.read_window("Select Destination Folder")
            return shown and any(text == "My Files" and "s" in flags
                                 for _, _, flags, text in shown[1])
        self.assertTrue(wait_for(my_files_chosen, timeout=60, step=0.5),
                        f"no My Files chosen: {self.read_window('Select Destination Folder')}")
        self.x.key("Down")
        self.x.key("Return")

        results = os.path.join(data, "UploadManager-Results.txt")

        def logged():
            with open(results, encoding="utf-8") as log:
                return f"New files uploaded {len(FILES)}" in log.read()
        self.assertTrue(wait_for(logged, timeout=180, step=0.5),
                        "the upload did not end with every file uploaded")

        stored = self.linux_client(upload, "files",
                                   "MyFiles\\Work\\" + os.path.basename(sample))
        fetched = os.path.join(self.work, "fetched")
        names = []
        for line in stored.splitlines():
            name, _, file_id = line.split("\t")[:3]
            names.append(name)
            self.linux_client(upload, "download", file_id, fetched)
            with open(fetched, "rb") as file:
                self.assertEqual(file.read(), FILES[name], name)
            os.remove(fetched)
        self.assertEqual(sorted(names), sorted(FILES))

        # The end message (a box with the program's name) and the progress dialog closed by
        # Enter, the window by Alt+F4: it keeps the folder for the next start.
        self.assertTrue(wait_for(lambda: len(self.windows_named(TITLE)) == 2, timeout=60))
        self.x.key("Return")
        self.assertTrue(wait_for(lambda: len(self.windows_named(TITLE)) == 1, timeout=60))
        self.x.key("Return")
        self.assertTrue(wait_for(lambda: self.x.managed_window("Uploading Files") is None,
                                 timeout=60))
        self.x.key("F4", "Alt_L")
        self.assertEqual(program.wait(timeout=60), 0)
        with open(profile, encoding="utf-8") as file:
            self.assertIn(f"LastPath={sample_path}\n", file.read())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
