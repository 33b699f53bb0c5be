package com.vantry.test;

import static com.vantry.test.Check.equal;

import com.vantry.os.DeskGlue;
import com.vantry.os.PosixGlue;
import com.vantry.standin.NativeLibraries;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.function.Supplier;
import java.util.stream.Stream;
import javax.imageio.ImageIO;

/**
 * Paths that name no file (a NUL character, an unpaired surrogate) through every kind of native
 * that takes one: each gives its failure value and touches nothing. Before, a NUL cut the path
 * short and the native acted on the file in front of it.
 */
public final class HostilePathsTest {
    private static final String NUL = "\0";
    private static final String LONE_HIGH = "\uD800";
    private static final String LONE_LOW = "\uDC00";

    public static void main(String[] args) throws Exception {
        NativeLibraries.load("DeskGlue");
        NativeLibraries.load("PosixGlue");
        Path folder = Files.createTempDirectory(Path.of(System.getProperty("pelloran.scratch")), "hostile-paths");
        TestRun run = new TestRun();
        try {
            cases(run, folder);
        } finally {
            deleteTree(folder);
        }
        run.finish();
    }

    private record Row(String name, Supplier<Object> call, Object failure) {}

    private static void cases(TestRun run, Path root) throws IOException {
        Path folder = Files.createDirectory(root.resolve("W"));
        Path victim = Files.writeString(folder.resolve("victim.conf"), "keep");
        Path image = folder.resolve("image.png");
        ImageIO.write(new BufferedImage(8, 8, BufferedImage.TYPE_INT_RGB), "png", image.toFile());
        Path link = Files.createSymbolicLink(folder.resolve("link"), victim);
        // Where an unpaired surrogate would land once turned into U+FFFD.
        Files.createDirectory(folder.resolve("dir\uFFFD"));
        String w = folder.toString();

        List<Row> rows = new ArrayList<>();
        for (String bad : List.of(NUL, LONE_HIGH, LONE_LOW)) {
            String shown = bad.equals(NUL) ? "NUL" : String.format("U+%04X", (int) bad.charAt(0));
            rows.add(new Row("setWorkingDirectory " + shown,
                    () -> DeskGlue.setWorkingDirectory(bad.equals(NUL) ? w + NUL + "/missing" : w + "/dir" + bad), false));
            rows.add(new Row("copy source " + shown,
                    () -> DeskGlue.copy(victim + bad + ".bak", w + "/copy"), false));
            rows.add(new Row("copy destination " + shown,
                    () -> DeskGlue.copy(image.toString(), victim + bad + ".png"), false));
            rows.add(new Row("getCreationTime " + shown, () -> DeskGlue.getCreationTime(victim + bad + "x"), 0L));
            rows.add(new Row("quickLook destination " + shown, () -> {
                DeskGlue.quickLook(image.toString(), victim + bad + ".png", 32, 32);
                return null;
            }, null));
            rows.add(new Row("quickLook source " + shown, () -> {
                DeskGlue.quickLook(image + bad + "x", w + "/thumb.png", 32, 32);
                return null;
            }, null));
            rows.add(new Row("revealFile and refreshFile " + shown, () -> {
                DeskGlue.revealFile(victim + bad);
                DeskGlue.refreshFile(victim + bad);
                return null;
            }, null));
            rows.add(new Row("isSymlink " + shown, () -> PosixGlue.isSymlink(link + bad), false));
            rows.add(new Row("resolveSymlink " + shown, () -> PosixGlue.resolveSymlink(link + bad), null));
            rows.add(new Row("deleteSymlink " + shown, () -> PosixGlue.deleteSymlink(link + bad), false));
            rows.add(new Row("createSymlink link path " + shown,
                    () -> PosixGlue.createSymlink("target", w + "/new" + bad + "link", false), false));
            rows.add(new Row("createSymlink target " + shown,
                    () -> PosixGlue.createSymlink("tar" + bad + "get", w + "/new", false), false));
            rows.add(new Row("getTotalDiskSpace " + shown, () -> PosixGlue.getTotalDiskSpace(w + bad), 0L));
            rows.add(new Row("getFreeDiskSpace " + shown, () -> PosixGlue.getFreeDiskSpace(w + bad), 0L));
        }

        run.table("a path that names no file gives the failure value and touches nothing", rows, Row::name, row -> {
            String tree = describeTree(folder);
            String workingDirectory = DeskGlue.getWorkingDirectory();
            equal(row.failure(), row.call().get(), "result");
            equal(tree, describeTree(folder), "folder unchanged");
            equal("keep", Files.readString(victim), "victim unchanged");
            equal(workingDirectory, DeskGlue.getWorkingDirectory(), "working directory unchanged");
        });

        run.test("paired surrogates still name a file", () -> {
            Path named = Files.writeString(folder.resolve("smile \uD83D\uDE00"), "x");
            equal(true, DeskGlue.setWorkingDirectory(w), "working directory");
            equal(true, DeskGlue.copy(named.toString(), w + "/copy \uD83D\uDE00"), "copy");
            equal("x", Files.readString(folder.resolve("copy \uD83D\uDE00")), "copied");
        });
    }

    /** Every entry under the folder, by its bytes, so that a name Java cannot spell still shows. */
    private static String describeTree(Path folder) throws IOException {
        StringBuilder text = new StringBuilder();
        try (Stream<Path> paths = Files.walk(folder)) {
            paths.sorted().forEach(path -> text.append(folder.relativize(path)).append('\n'));
        }
        return text.toString();
    }

    private static void deleteTree(Path folder) throws IOException {
        try (Stream<Path> paths = Files.walk(folder)) {
            paths.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
        }
    }
}
