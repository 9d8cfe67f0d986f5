"""Saving a file the way avdirector saves its output document.

A missing target or a regular file is written to a temporary file beside it,
flushed to disk and renamed over it, so a failed save leaves the old file
whole and no temporary file behind; the new file keeps the old one's mode.
A symlink is followed to its final target and that target is replaced the
same way, so the link stays a link. Anything else that exists (a device, a
named pipe) is opened and written straight through: renaming over it would
replace the special file with a regular one.

A file another program writes (ffmpeg, melt) is saved the same way with
saving(path): the program writes to the path it yields, and the file is put
in place when the block ends without an exception.

The tools load this module from their own folder:
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "lib"))
"""

import contextlib
import os
import shutil
import stat
import tempfile

__all__ = ["save_file", "saving"]


def save_file(path, data):
    """Saves data (str, written as UTF-8, or bytes) to path. Raises OSError
    when the file cannot be saved, and UnicodeEncodeError before anything
    is touched when a str holds what UTF-8 cannot (a file name's bytes kept
    as lone surrogates); the old file is then as it was."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    elif not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError("save_file takes str or bytes")
    target, mode, special = _resolve(path)
    if special:
        fd = _open_through(target)
        try:
            _write_all(fd, data)
        finally:
            os.close(fd)
    else:
        _replace(target, mode, lambda fd: _write_all(fd, data))


@contextlib.contextmanager
def saving(path):
    """Yields the path of a temporary file for another program to write;
    when the block ends, that file is saved to path as save_file saves, and
    it is removed whatever happens. The temporary file keeps the target's
    extension, for programs that choose a format by it."""
    target, mode, special = _resolve(path)
    suffix = ".tmp" + os.path.splitext(target)[1]
    # Beside the target when it will be renamed there; a device's folder
    # (/dev) is no place for temporary files.
    folder = None if special else os.path.dirname(target)
    fd, temp = _temporary(target, suffix, folder)
    os.close(fd)
    try:
        yield temp
        if special:
            out = _open_through(target)
            try:
                with open(temp, "rb") as f, open(out, "wb", closefd=False) as o:
                    shutil.copyfileobj(f, o)
            finally:
                os.close(out)
        else:
            fd = os.open(temp, os.O_WRONLY | os.O_CLOEXEC)
            _commit(fd, temp, target, mode)
            temp = None
    finally:
        if temp is not None:
            _remove(temp)


def _resolve(path):
    """(the file to write, its mode or None when it is missing, whether it is
    written straight through)."""
    target = os.path.realpath(path)
    try:
        st = os.stat(target)
    except FileNotFoundError:
        return target, None, False
    if stat.S_ISREG(st.st_mode):
        return target, stat.S_IMODE(st.st_mode), False
    return target, None, True


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        written = os.write(fd, view)
        view = view[written:]


def _open_through(target):
    # No O_CREAT: the thing exists, and if it went away meanwhile the save
    # must not leave a regular file in its place. No O_TRUNC: a device or a
    # pipe has nothing to cut.
    return os.open(target, os.O_WRONLY | os.O_NOCTTY | os.O_CLOEXEC)


def _remove(temp):
    try:
        os.unlink(temp)
    except FileNotFoundError:
        pass


def _new_file_mode():
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def _replace(target, mode, write):
    fd, temp = _temporary(target, ".tmp", os.path.dirname(target))
    try:
        write(fd)
    except BaseException:
        os.close(fd)
        _remove(temp)
        raise
    _commit(fd, temp, target, mode)


def _temporary(target, suffix, folder):
    """A new temporary file for target (in folder; None: the system's
    temporary folder). A failure names the target, not the temporary name
    the user never gave."""
    name = os.path.basename(target)
    try:
        return tempfile.mkstemp(prefix=f".{name}.", suffix=suffix, dir=folder)
    except OSError as e:
        raise OSError(e.errno, e.strerror, target) from None


def _commit(fd, temp, target, mode):
    """Gives the temporary file (open as fd, which this closes) the mode,
    syncs it and renames it over target; removes it on failure."""
    try:
        try:
            os.fchmod(fd, _new_file_mode() if mode is None else mode)
            os.fsync(fd)
        finally:
            os.close(fd)
        os.replace(temp, target)
    except BaseException:
        _remove(temp)
        raise
    _sync_folder(os.path.dirname(target))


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
