package com.vantry.standin;

import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Loads the built JNI libraries by name ("PosixGlue" for libPosixGlue.so)
 * from the folder named by the system property {@value #DIRECTORY_PROPERTY}.
 */
public final class NativeLibraries {
    public static final String DIRECTORY_PROPERTY = "pelloran.library.dir";

    private NativeLibraries() {}

    public static Path path(String name) {
        String directory = System.getProperty(DIRECTORY_PROPERTY);
        if (directory == null) {
            throw new IllegalStateException("set -D" + DIRECTORY_PROPERTY + " to the built libraries' folder");
        }
        return Path.of(directory, System.mapLibraryName(name)).toAbsolutePath();
    }

    public static boolean isBuilt(String name) {
        return Files.isRegularFile(path(name));
    }

    public static void load(String name) {
        System.load(path(name).toString());
    }
}
