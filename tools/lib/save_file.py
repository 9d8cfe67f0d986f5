"""Saving a file the way avdirector saves its output document.

A missing target or a regular file is written to a temporary file beside it,
flushed to disk and renamed over it, so a failed save leaves the old file
whole and no temporary file behind; the new file keeps the old one's mode.
A symlink is followed to its final target and that target is replaced the
same way, so the link stays a link. Anything else that exists (a device, a
named pipe) is opened and written straight through: renaming over it would
replace the special file with a regular one.

The tools load this module from their own folder:
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "lib"))
"""

import os
import stat
import tempfile

__all__ = ["save_file"]


def save_file(path, data):
    """Saves data (str, written as UTF-8, or bytes) to path. Raises OSError
    when the file cannot be saved; the old file is then as it was."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    elif not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError("save_file takes str or bytes")
    target = os.path.realpath(path)
    try:
        st = os.stat(target)
    except FileNotFoundError:
        st = None
    if st is None or stat.S_ISREG(st.st_mode):
        _replace(target, data, None if st is None else stat.S_IMODE(st.st_mode))
    else:
        _write_through(target, data)


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        written = os.write(fd, view)
        view = view[written:]


def _write_through(target, data):
    # No O_CREAT: the thing exists, and if it went away meanwhile the save
    # must not leave a regular file in its place. No O_TRUNC: a device or a
    # pipe has nothing to cut.
    fd = os.open(target, os.O_WRONLY | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        _write_all(fd, data)
    finally:
        os.close(fd)


def _new_file_mode():
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def _replace(target, data, mode):
    folder, name = os.path.split(target)
    fd, temp = tempfile.mkstemp(prefix=f".{name}.", suffix=".tmp", dir=folder or ".")
    try:
        try:
            os.fchmod(fd, _new_file_mode() if mode is None else mode)
            _write_all(fd, data)
            os.fsync(fd)
        finally:
            os.close(fd)
        os.replace(temp, target)
    except BaseException:
        try:
            os.unlink(temp)
        except FileNotFoundError:
            pass
        raise
    _sync_folder(folder or ".")


def _sync_folder(folder):
    # The rename is on disk once the folder is; a file system that cannot
    # sync a folder still has the file.
    try:
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError:
        return
    try:
        os.fsync(fd)
    except OSError:
        pass
    finally:
        os.close(fd)
