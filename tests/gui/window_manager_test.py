"""The main window under a real window manager (Openbox): the startup tip of the first start
comes up above the main window, focused and centred on it, and a click on its OK closes it; the
left pane opens 200 pixels wide and nothing is selected; the main window opens in the middle of
the screen, and the toolkit reports no critical fault on the way. UploadManager is the program
named by VLM_UPLOAD_MANAGER."""

import os

from desktop_session import DesktopTestCase, main, wait_for

PROGRAM = os.environ.get("VLM_UPLOAD_MANAGER", "UploadManager")
MAIN_TITLE = "Vellumor Upload Manager"
TIP_TITLE = "Startup Tip"


class UnderAWindowManager(DesktopTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.start_window_manager()

    def test_the_first_start_shows_the_tip_above_the_main_window(self):
        session = self.session
        self.write_profile()  # the first start: no ShowStart, no LastPath
        app = self.start_program(PROGRAM)

        # A dialog is a window of its own to the accessibility bus too.
        tip = session.named(app, "dialog", TIP_TITLE)
        self.assertIsNotNone(tip, "no startup tip")
        self.assertTrue(wait_for(lambda: session.managed_window(TIP_TITLE)))
        stacking = wait_for(lambda: (lambda s: s if MAIN_TITLE in s and TIP_TITLE in s else None)(
            session.stacking()))
        self.assertIsNotNone(stacking, "the window manager does not manage both windows")
        # Give the window manager a moment to settle whatever it does at mapping, then look.
        self.assertFalse(wait_for(lambda: session.stacking().index(TIP_TITLE) <
                                  session.stacking().index(MAIN_TITLE), timeout=1.0),
                         "the tip went below the main window")
        stacking = session.stacking()
        self.assertGreater(stacking.index(TIP_TITLE), stacking.index(MAIN_TITLE), stacking)
        self.assertTrue(wait_for(lambda: session.active_window_name() == TIP_TITLE),
                        "the tip does not have the focus")
        ok = session.named(tip, "push button", "OK")
        self.assertTrue(wait_for(lambda: session.has_state(ok, session.atspi.STATE_FOCUSED)))

        # Centred on the main window; a fixed size, so nothing to maximise.
        tip_window = session.managed_window(TIP_TITLE)
        main_window = session.managed_window(MAIN_TITLE)
        tx, ty, tw, th = session.screen_rect(tip_window)
        mx, my, mw, mh = session.screen_rect(main_window)
        self.assertLessEqual(abs((tx + tw // 2) - (mx + mw // 2)), 2)
        self.assertLessEqual(abs((ty + th // 2) - (my + mh // 2)), 40)  # its title bar's height
        # The main window in the middle of the screen, not flush into a corner.
        screen = session.display.screen()
        self.assertLessEqual(abs((mx + mw // 2) - screen.width_in_pixels // 2), 2)
        self.assertLessEqual(abs((my + mh // 2) - screen.height_in_pixels // 2), 40)
        actions = session.allowed_actions(tip_window)
        self.assertNotIn("_NET_WM_ACTION_MAXIMIZE_HORZ", actions)
        self.assertNotIn("_NET_WM_ACTION_MAXIMIZE_VERT", actions)

        session.click_on(ok)
        self.assertTrue(wait_for(lambda: session.managed_window(TIP_TITLE) is None),
                        "a click on OK does not close the tip")
        self.assertTrue(wait_for(lambda: session.active_window_name() == MAIN_TITLE))

        # The window as the first start leaves it: the tree 200 pixels wide, keyboard in it,
        # nothing selected.
        tree = session.named(app, "tree table", "Folders")
        files = session.file_list(app)
        frame = session.named(app, "frame", MAIN_TITLE)
        left = frame.queryComponent().getExtents(session.atspi.DESKTOP_COORDS).x
        files_left = files.queryComponent().getExtents(session.atspi.DESKTOP_COORDS).x
        # The list begins after the 200-pixel pane, the sash and the list's frame.
        self.assertGreaterEqual(files_left - left, 200)
        self.assertLessEqual(files_left - left, 215)
        self.assertTrue(wait_for(lambda: session.has_state(tree, session.atspi.STATE_FOCUSED)))
        cells = session.find_all(tree, lambda o: o.getRoleName() == "table cell")
        self.assertTrue(any(c.name == "My Computer" for c in cells))
        selected = [c.name for c in cells
                    if c.getState().contains(session.atspi.STATE_SELECTED)]
        self.assertEqual(selected, [])
        # The whole start went without a complaint of the toolkit.
        self.assertNotIn("-CRITICAL", self.program_errors())


if __name__ == "__main__":
    main()
