"""Tests of save_file: what each kind of path becomes after a save."""

import os
import stat
import sys
import tempfile
import threading
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import save_file as S  # noqa: E402


class SaveFileTest(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self.folder = self._folder.name

    def tearDown(self):
        self._folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def start_reader(self, fifo):
        """A thread reading the pipe to its end; the result list gets what it read."""
        got = []

        def read():
            with open(fifo, "rb") as f:
                got.append(f.read())

        t = threading.Thread(target=read, daemon=True)
        t.start()
        return t, got

    def assertOnly(self, *names):
        """The folder holds these names and nothing else (no temporary file)."""
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(names))

    def test_regular_file_is_replaced_and_keeps_its_mode(self):
        target = self.path("out.edl")
        with open(target, "w") as f:
            f.write("old text that is longer than the new one")
        os.chmod(target, 0o640)
        old_inode = os.stat(target).st_ino
        S.save_file(target, "new ä")
        self.assertEqual(self.read("out.edl"), "new ä".encode("utf-8"))
        st = os.stat(target)
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o640)
        self.assertNotEqual(st.st_ino, old_inode)  # renamed into place, not rewritten
        self.assertOnly("out.edl")

    def test_missing_file_is_created_with_the_mode_of_a_new_file(self):
        old_mask = os.umask(0o027)
        try:
            S.save_file(self.path("new.mlt"), b"\x00bytes\xff")
        finally:
            os.umask(old_mask)
        self.assertEqual(self.read("new.mlt"), b"\x00bytes\xff")
        self.assertEqual(stat.S_IMODE(os.stat(self.path("new.mlt")).st_mode), 0o640)
        self.assertOnly("new.mlt")

    def test_symlink_chain_stays_and_its_final_target_is_replaced(self):
        os.mkdir(self.path("real"))
        final = self.path("real/file.otio")
        with open(final, "w") as f:
            f.write("old")
        os.symlink("real/file.otio", self.path("middle"))
        os.symlink("middle", self.path("link"))
        S.save_file(self.path("link"), "new")
        self.assertTrue(os.path.islink(self.path("link")))
        self.assertTrue(os.path.islink(self.path("middle")))
        self.assertEqual(self.read("real/file.otio"), b"new")
        self.assertOnly("link", "middle", "real")
        self.assertEqual(os.listdir(self.path("real")), ["file.otio"])

    def test_dangling_symlink_gets_its_target_created(self):
        os.symlink("made.svg", self.path("link"))
        S.save_file(self.path("link"), "<svg/>")
        self.assertTrue(os.path.islink(self.path("link")))
        self.assertTrue(stat.S_ISREG(os.lstat(self.path("made.svg")).st_mode))
        self.assertEqual(self.read("made.svg"), b"<svg/>")
        self.assertOnly("link", "made.svg")

    def test_fifo_is_written_through_to_its_reader(self):
        fifo = self.path("pipe")
        os.mkfifo(fifo)
        data = b"x" * (1 << 20)  # more than a pipe buffer holds
        t, got = self.start_reader(fifo)
        S.save_file(fifo, data)
        t.join(timeout=30)
        self.assertFalse(t.is_alive())
        self.assertEqual(got, [data])
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertOnly("pipe")

    def test_symlink_to_a_fifo_is_written_through(self):
        fifo = self.path("pipe")
        os.mkfifo(fifo)
        os.symlink("pipe", self.path("link"))
        t, got = self.start_reader(fifo)
        S.save_file(self.path("link"), "through")
        t.join(timeout=30)
        self.assertEqual(got, [b"through"])
        self.assertTrue(os.path.islink(self.path("link")))
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))

    def test_char_device_stays_a_device(self):
        if os.geteuid() != 0:
            self.skipTest("making a device node needs root")
        node = self.path("null")
        try:
            os.mknod(node, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        except OSError as e:
            self.skipTest(f"mknod refused: {e}")
        try:
            S.save_file(node, "into the null device")
        except PermissionError as e:  # a mount with nodev
            self.skipTest(f"device not usable here: {e}")
        st = os.lstat(node)
        self.assertTrue(stat.S_ISCHR(st.st_mode))
        self.assertEqual(st.st_rdev, os.makedev(1, 3))
        self.assertOnly("null")

    def test_failure_in_the_middle_leaves_the_old_file(self):
        target = self.path("out.edl")
        with open(target, "w") as f:
            f.write("old")
        real_write = os.write
        calls = []

        def failing_write(fd, data):
            calls.append(len(data))
            if len(calls) > 1:
                raise OSError(28, "No space left on device")
            return real_write(fd, bytes(data[:10]))  # a short write, then the disk is full

        for where in ("write", "fsync", "replace"):
            with self.subTest(where=where):
                calls.clear()
                failure = OSError(5, "Input/output error")
                if where == "write":
                    patch = mock.patch.object(S.os, "write", failing_write)
                else:
                    patch = mock.patch.object(S.os, where, side_effect=failure)
                with patch, self.assertRaises(OSError):
                    S.save_file(target, "new" * 1000)
                self.assertEqual(self.read("out.edl"), b"old")
                self.assertOnly("out.edl")

    def test_saving_puts_what_a_program_wrote_in_place(self):
        target = self.path("cam1.avi")
        with open(target, "w") as f:
            f.write("old")
        os.chmod(target, 0o604)
        with self.assertRaises(RuntimeError), S.saving(target) as temp:
            with open(temp, "w") as f:
                f.write("half")
            raise RuntimeError("the program failed")
        self.assertEqual(self.read("cam1.avi"), b"old")
        self.assertOnly("cam1.avi")
        with S.saving(target) as temp:
            self.assertEqual(os.path.dirname(temp), self.folder)
            self.assertTrue(temp.endswith(".avi"))  # the program picks its format by it
            with open(temp, "w") as f:
                f.write("new")
        self.assertEqual(self.read("cam1.avi"), b"new")
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o604)
        self.assertOnly("cam1.avi")

    def test_saving_into_a_fifo_writes_through(self):
        fifo = self.path("pipe.avi")
        os.mkfifo(fifo)
        t, got = self.start_reader(fifo)
        with S.saving(fifo) as temp:
            self.assertNotEqual(os.path.dirname(temp), self.folder)
            with open(temp, "wb") as f:
                f.write(b"video")
        t.join(timeout=30)
        self.assertEqual(got, [b"video"])
        self.assertFalse(os.path.exists(temp))
        self.assertOnly("pipe.avi")

    def test_what_cannot_be_written_is_an_error(self):
        os.mkdir(self.path("folder"))
        with self.assertRaises(OSError):
            S.save_file(self.path("folder"), "text")
        with self.assertRaises(OSError):
            S.save_file(self.path("no/such/folder/file.edl"), "text")
        with self.assertRaises(TypeError):
            S.save_file(self.path("x"), 42)
        self.assertOnly("folder")


if __name__ == "__main__":
    unittest.main()
