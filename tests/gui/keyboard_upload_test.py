"""A whole upload from the keyboard alone, under Openbox, against vlm-server with its demo
account, followed as a screen reader follows it: the folder chosen in the tree, Start Upload
from the menu, the login, the destination, the progress bar's value read while the files go
up, the end message and OK. And the destination dialog, opened by upload after upload (Esc
ends each there), keeps its own size and the size the user gives it. UploadManager and
vlm-server are the programs named by VLM_UPLOAD_MANAGER and VLM_SERVER."""

import os

from desktop_session import DesktopTestCase, main, wait_for

PROGRAM = os.environ.get("VLM_UPLOAD_MANAGER", "UploadManager")
SERVER = os.environ.get("VLM_SERVER", "vlm-server")
MAIN_TITLE = "Vellumor Upload Manager"
DESTINATION_TITLE = "Select Destination Folder"
FILE_COUNT = 8


class KeyboardOnlyUpload(DesktopTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.start_window_manager()

    def wait_enabled(self, button, timeout=30.0):
        sensitive = self.session.atspi.STATE_SENSITIVE
        return wait_for(lambda: self.session.has_state(button, sensitive), timeout)

    def dialog(self, app, title, timeout=30.0):
        return self.session.named(app, "dialog", title, timeout)

    def wait_for_restored_folder(self, app):
        """Waits until the restored folder, Sample, is chosen and the keyboard is in the tree."""
        session = self.session
        tree = session.named(app, "tree table", "Folders")
        self.assertTrue(wait_for(lambda: session.has_state(tree, session.atspi.STATE_FOCUSED)))
        self.assertIsNotNone(wait_for(lambda: session.find(
            tree, lambda o: o.name == "Sample" and (
                o.getState().contains(session.atspi.STATE_SELECTED) or
                o.parent.getState().contains(session.atspi.STATE_SELECTED)))))

    def test_an_upload_from_the_keyboard_alone(self):
        session = self.session
        upload, web = self.start_server(SERVER)
        sample = self.folder("Sample", {f"part{i}.dat": 40000 + i for i in range(FILE_COUNT)})
        # Two files at a time, so that the upload lasts long enough to be followed on its way.
        self.write_profile(ShowStart="0,1.0.1", LastPath=sample, SimultaneousTransfers="2")
        app = self.start_program(PROGRAM, {"VELLUMOR_SERVER": upload, "VELLUMOR_WEB_HOST": web})

        self.wait_for_restored_folder(app)

        # Transfer > Start Upload by its underlined letters.
        session.key("t", "Alt_L")
        session.key("s")
        login = self.dialog(app, "Enter Login ID and Password")
        self.assertIsNotNone(login, "Alt+T, S does not start an upload")
        # Centred on the main window, a fixed size with nothing to maximise.
        login_window = wait_for(lambda: session.managed_window("Enter Login ID and Password"))
        main_window = session.managed_window("Vellumor Upload Manager")
        lx, ly, lw, lh = session.screen_rect(login_window)
        mx, my, mw, mh = session.screen_rect(main_window)
        self.assertLessEqual(abs((lx + lw // 2) - (mx + mw // 2)), 2)
        self.assertLessEqual(abs((ly + lh // 2) - (my + mh // 2)), 40)
        self.assertNotIn("_NET_WM_ACTION_MAXIMIZE_HORZ", session.allowed_actions(login_window))
        login_id = session.named(login, "text", "Login ID")
        self.assertTrue(wait_for(lambda: session.has_state(login_id, session.atspi.STATE_FOCUSED)))
        self.assertTrue(self.wait_enabled(session.named(login, "push button", "OK")))
        session.type_text("demo")
        session.key("Tab")
        session.type_text("demo")
        session.key("Return")

        destination = self.dialog(app, "Select Destination Folder")
        self.assertIsNotNone(destination, "Enter in the login does not lead on")
        self.assertTrue(self.wait_enabled(session.named(destination, "push button", "OK")))
        folders = session.named(destination, "tree table", "Destination folders")
        self.assertTrue(wait_for(lambda: session.has_state(folders, session.atspi.STATE_FOCUSED)))
        # My Files is chosen and open: Down to Work, Enter chooses it.
        session.key("Down")
        self.assertIsNotNone(wait_for(lambda: session.find(
            folders, lambda o: o.name == "Work" and (
                o.getState().contains(session.atspi.STATE_SELECTED) or
                o.parent.getState().contains(session.atspi.STATE_SELECTED)))))
        session.key("Return")

        uploading = self.dialog(app, "Uploading Files")
        self.assertIsNotNone(uploading, "Enter on a destination folder does not start the upload")
        whole = session.named(uploading, "progress bar", "Progress of the whole upload")
        self.assertIsNotNone(whole, "the whole upload's bar is not a progress bar to a reader")
        status = session.named(uploading, "text", "Status")
        self.assertIsNotNone(status)

        # What a reader announces of the Status box: its text-changed events.
        inserted = []

        def on_text_changed(event):
            if event.source.name == "Status" and event.source.getRoleName() == "text":
                inserted.append(str(event.any_data))
        session.atspi.Registry.registerEventListener(on_text_changed,
                                                     "object:text-changed:insert")
        self.addCleanup(session.atspi.Registry.deregisterEventListener, on_text_changed,
                        "object:text-changed:insert")

        seen = set()

        def finished():
            session.pump_events()
            seen.add(whole.queryValue().currentValue)
            for window in app:
                if window.getRoleName() == "alert" and session.find(
                        window, lambda o: o.name == "Processing Complete"):
                    return window
            return None
        box = wait_for(finished, timeout=120, step=0.05)
        self.assertIsNotNone(box, "no Processing Complete")
        self.assertTrue(any(0 < value < 100 for value in seen),
                        f"no value on the way was read: {sorted(seen)}")
        # The box is wide enough for its whole title in the window manager's title bar.
        # (Openbox's title font, its icon and three buttons need some 300 pixels for it; a box
        # as wide as its message alone is some 200.) The box is mapped first and widened once
        # its title is measured, so a slow program may show the narrow box for a moment.
        def title_bar_width():
            title_bar = session.topmost_window_named("Vellumor Upload Manager")
            width = session.screen_rect(title_bar)[2] if title_bar else 0
            return width if width >= 300 else None
        self.assertIsNotNone(wait_for(title_bar_width),
                             "the message box is too narrow for its title")
        self.assertTrue(any("Uploading file" in text for text in inserted),
                        f"no change of the Status box was announced: {inserted[:3]}")
        text = status.queryText()
        self.assertIn(f"New files uploaded {FILE_COUNT}", text.getText(0, text.characterCount))

        session.key("Return")  # the message's OK
        ok = session.named(uploading, "push button", "OK")
        self.assertTrue(wait_for(lambda: session.has_state(ok, session.atspi.STATE_FOCUSED)))
        session.key("Return")
        self.assertTrue(wait_for(lambda: session.managed_window("Uploading Files") is None))
        with open(os.path.join(self.data, "UploadManager-Results.txt"), encoding="utf-8") as log:
            self.assertIn(f"New files uploaded {FILE_COUNT}", log.read())

    def log_in(self, app):
        """Logs in as demo in the login dialog that opens, whatever its fields hold."""
        session = self.session
        login = self.dialog(app, "Enter Login ID and Password")
        self.assertIsNotNone(login, "no login dialog")
        login_id = session.named(login, "text", "Login ID")
        self.assertTrue(wait_for(lambda: session.has_state(login_id, session.atspi.STATE_FOCUSED)))
        self.assertTrue(self.wait_enabled(session.named(login, "push button", "OK")))
        for _ in range(2):
            session.key("a", "Control_L")
            session.type_text("demo")
            session.key("Tab")
        session.key("Return")

    def open_destination(self, app):
        """Starts an upload with Alt+T, S, logs in and waits for the destination dialog to be
        ready; the dialog to a reader, its window and its size on the screen."""
        session = self.session
        self.assertTrue(wait_for(lambda: session.active_window_name() == MAIN_TITLE))
        session.key("t", "Alt_L")
        session.key("s")
        self.log_in(app)
        destination = self.dialog(app, DESTINATION_TITLE)
        self.assertIsNotNone(destination, "the login does not lead to the destination")
        self.assertTrue(self.wait_enabled(session.named(destination, "push button", "OK")))
        window = wait_for(lambda: session.managed_window(DESTINATION_TITLE))
        return destination, window, session.screen_rect(window)[2:]

    def close_destination(self):
        """Esc: the destination closes, and the upload with it."""
        self.session.key("Escape")
        self.assertTrue(wait_for(lambda: self.session.managed_window(DESTINATION_TITLE) is None))

    def test_the_destination_keeps_its_size_from_one_opening_to_the_next(self):
        session = self.session
        upload, web = self.start_server(SERVER)
        sample = self.folder("Sample", {"one.txt": 10})
        self.write_profile(ShowStart="0,1.0.1", LastPath=sample)
        app = self.start_program(PROGRAM, {"VELLUMOR_SERVER": upload, "VELLUMOR_WEB_HOST": web})
        self.wait_for_restored_folder(app)

        # Nobody resizes it: its own size each time.
        sizes = []
        for _ in range(4):
            _, _, size = self.open_destination(app)
            sizes.append(size)
            self.close_destination()
        self.assertEqual(sizes, [sizes[0]] * 4)

        # The size the user gives it, the next time and the time after.
        grown = (80, 60)
        given = (sizes[0][0] + grown[0], sizes[0][1] + grown[1])
        destination, window, _ = self.open_destination(app)
        folders = session.named(destination, "tree table", "Destination folders")

        def folders_size():
            extents = folders.queryComponent().getExtents(session.atspi.DESKTOP_COORDS)
            return extents.width, extents.height
        before = folders_size()
        window.configure(width=given[0], height=given[1])
        session.display.sync()
        self.assertTrue(wait_for(lambda: session.screen_rect(window)[2:] == given),
                        "the window manager did not resize the destination")
        # The program has laid itself out in the new size before Esc closes it.
        self.assertTrue(wait_for(lambda: folders_size() == (before[0] + grown[0], before[1] + grown[1])))
        self.close_destination()
        for _ in range(2):
            _, _, size = self.open_destination(app)
            self.assertEqual(size, given)
            self.close_destination()


if __name__ == "__main__":
    main()
