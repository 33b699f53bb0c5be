package com.vantry.standin;

import com.vantry.os.PosixGlue;
import java.nio.file.Path;
import java.util.Objects;

/** The demo server: shows what the built native libraries do for a folder. */
public final class Demo {
    private Demo() {}

    public static void main(String[] args) throws Exception {
        // Without a folder the watch makes a new temporary one.
        Path watched = args.length > 0 ? Path.of(args[0]).toAbsolutePath().normalize() : null;
        Path folder = watched != null ? watched : Path.of(System.getProperty("java.io.tmpdir"));
        NativeLibraries.load("PosixGlue");
        System.out.println("libPosixGlue");
        System.out.println("  process id:  " + PosixGlue.getProcessID());
        System.out.println("  user id:     " + PosixGlue.getUID());
        System.out.println("  login name:  " + Objects.requireNonNullElse(PosixGlue.getUserName(), "(none)"));
        System.out.println("  HOME:        " + PosixGlue.getEnvironment("HOME"));
        System.out.println("  folder:      " + folder + (PosixGlue.isSymlink(folder.toString()) ? " (a symbolic link)" : ""));
        System.out.println("  disk total:  " + gigabytes(PosixGlue.getTotalDiskSpace(folder.toString())));
        System.out.println("  disk free:   " + gigabytes(PosixGlue.getFreeDiskSpace(folder.toString())));
        if (!NativeLibraries.isBuilt("DirSentry")) {
            System.out.println("The folder watcher (libDirSentry) is not built yet: " + folder + " is not watched.");
            return;
        }
        System.exit(FolderWatchDemo.watch(watched, PosixGlue.getUID()));
    }

    private static String gigabytes(long bytes) {
        return String.format("%d bytes (%.1f GB)", bytes, bytes / 1e9);
    }
}
