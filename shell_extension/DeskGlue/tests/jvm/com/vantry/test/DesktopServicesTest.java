package com.vantry.test;

import static com.vantry.test.Check.equal;
import static com.vantry.test.Check.isNull;
import static com.vantry.test.Check.isTrue;
import static com.vantry.test.Check.notNull;

import com.vantry.os.DeskGlue;
import com.vantry.standin.NativeLibraries;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.HashSet;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.function.Supplier;
import java.util.stream.Stream;
import javax.imageio.ImageIO;

/** The desktop-service natives of libDeskGlue, in a home folder of the test's own. */
public final class DesktopServicesTest {
    private static Path home;
    private static Path scratch;
    private static int cases;

    /** A new empty folder for one case, on the home folder's volume. */
    private static Path fresh() throws IOException {
        return Files.createDirectory(scratch.resolve("case" + cases++));
    }

    public static void main(String[] args) throws Exception {
        NativeLibraries.load("DeskGlue");
        home = Path.of(System.getenv("HOME"));
        deleteTree(home);
        Files.createDirectories(home);
        scratch = Files.createDirectory(home.resolve("scratch"));
        TestRun run = new TestRun();
        workingDirectory(run);
        copy(run);
        recycle(run);
        fileManagerNotices(run);
        specialFolders(run);
        creationTime(run);
        computerName(run);
        localRootPaths(run);
        groupMembership(run);
        quickLook(run);
        appleScript(run);
        nullArguments(run);
        run.finish();
    }

    // ---- working directory ----

    private static void workingDirectory(TestRun run) throws IOException {
        String initial = Path.of("").toAbsolutePath().toString();
        run.test("getWorkingDirectory is the process's working directory", () ->
                equal(initial, DeskGlue.getWorkingDirectory(), "working directory"));

        Path folder = fresh();
        Path file = Files.writeString(folder.resolve("file"), "x");
        record Row(String name, String path, boolean changes) {}
        run.table("setWorkingDirectory", List.of(
                new Row("existing folder", folder.toString(), true),
                new Row("link to a folder", Files.createSymbolicLink(folder.resolve("link"), folder).toString(), true),
                new Row("missing folder", folder.resolve("missing").toString(), false),
                new Row("file", file.toString(), false),
                new Row("empty path", "", false)),
                Row::name, row -> {
                    String before = DeskGlue.getWorkingDirectory();
                    equal(row.changes(), DeskGlue.setWorkingDirectory(row.path()), "result");
                    String expected = row.changes() ? folder.toRealPath().toString() : before;
                    equal(expected, DeskGlue.getWorkingDirectory(), "working directory after");
                    // The whole process moved: other threads see the same folder.
                    String[] seen = new String[1];
                    Thread other = new Thread(() -> seen[0] = DeskGlue.getWorkingDirectory());
                    other.start();
                    other.join();
                    equal(expected, seen[0], "working directory on another thread");
                    DeskGlue.setWorkingDirectory(initial);
                });
        DeskGlue.setWorkingDirectory(initial);
    }

    // ---- copy ----

    private static void copy(TestRun run) {
        run.test("copy of a file copies its content and mode", () -> {
            Path folder = fresh();
            Path source = Files.writeString(folder.resolve("source.txt"), "content \u00e9");
            source.toFile().setExecutable(true);
            Path destination = folder.resolve("copy.txt");
            equal(true, DeskGlue.copy(source.toString(), destination.toString()), "result");
            equal("content \u00e9", Files.readString(destination), "content");
            isTrue(Files.isExecutable(destination), "mode kept");
            isTrue(Files.exists(source), "source stays");
        });
        run.test("copy of a folder copies the whole tree, links as links", () -> {
            Path folder = fresh();
            Path source = Files.createDirectories(folder.resolve("tree/sub/deeper"));
            Files.writeString(source.resolve("file"), "deep");
            Files.createSymbolicLink(folder.resolve("tree/link"), Path.of("sub/deeper/file"));
            Files.createDirectory(folder.resolve("tree/empty"));
            Path destination = folder.resolve("tree copy");
            equal(true, DeskGlue.copy(folder.resolve("tree").toString(), destination.toString()), "result");
            equal(describeTree(folder.resolve("tree")), describeTree(destination), "tree");
            isTrue(Files.isSymbolicLink(destination.resolve("link")), "link copied as link");
        });
        run.test("copy of a link copies the link", () -> {
            Path folder = fresh();
            Files.writeString(folder.resolve("target"), "t");
            Path link = Files.createSymbolicLink(folder.resolve("link"), Path.of("target"));
            Path destination = folder.resolve("copy");
            equal(true, DeskGlue.copy(link.toString(), destination.toString()), "result");
            equal(Path.of("target"), Files.readSymbolicLink(destination), "link target");
        });

        enum Existing { FILE, FOLDER, DANGLING_LINK }
        run.table("copy never replaces what is at the destination", List.of(Existing.values()),
                Existing::name, existing -> {
                    Path folder = fresh();
                    Path source = Files.writeString(folder.resolve("source"), "new");
                    Path destination = folder.resolve("destination");
                    switch (existing) {
                        case FILE -> Files.writeString(destination, "old");
                        case FOLDER -> Files.createDirectory(destination);
                        case DANGLING_LINK -> Files.createSymbolicLink(destination, folder.resolve("gone"));
                    }
                    String before = describeTree(folder);
                    equal(false, DeskGlue.copy(source.toString(), destination.toString()), "result");
                    equal(before, describeTree(folder), "nothing changed");
                });

        run.test("copy of a folder into itself copies nothing", () -> {
            Path folder = fresh();
            Path tree = Files.createDirectory(folder.resolve("tree"));
            Files.writeString(tree.resolve("file"), "x");
            Files.createSymbolicLink(folder.resolve("tree-link"), tree);
            equal(false, DeskGlue.copy(tree.toString(), tree.resolve("inside").toString()), "into itself");
            equal(false, DeskGlue.copy(tree.toString(), tree.resolve("a/b").toString()), "deeper");
            equal(false, DeskGlue.copy(folder.resolve("tree-link").toString() + "/", tree.resolve("c").toString()),
                    "through a link");
            equal("file\n", describeTree(tree), "nothing made");
            equal(true, DeskGlue.copy(tree.toString(), folder.resolve("tree2").toString()), "beside it");
        });
        run.test("copy fails for a missing source or a missing destination folder", () -> {
            Path folder = fresh();
            Path source = Files.writeString(folder.resolve("source"), "x");
            equal(false, DeskGlue.copy(folder.resolve("missing").toString(), folder.resolve("a").toString()), "missing source");
            equal(false, DeskGlue.copy(source.toString(), folder.resolve("no/such/b").toString()), "missing folder");
            equal(false, DeskGlue.copy(source.toString(), ""), "empty destination");
            equal("source\n", describeTree(folder), "nothing made");
        });
    }

    // ---- recycle ----

    private static void recycle(TestRun run) throws IOException {
        Path homeTrash = home.resolve(".local/share/Trash");
        run.test("recycle moves a file to the home trash with its trash info", () -> {
            Path folder = fresh();
            Files.writeString(folder.resolve("report 100%.txt"), "report");
            Files.writeString(folder.resolve("other"), "stays");
            long before = System.currentTimeMillis() / 1000 * 1000;
            equal(true, DeskGlue.recycle(folder.toString(), "report 100%.txt"), "result");
            equal("other\n", describeTree(folder), "only the named file left the folder");
            equal("report", Files.readString(homeTrash.resolve("files/report 100%.txt")), "in the trash");
            List<String> info = Files.readAllLines(homeTrash.resolve("info/report 100%.txt.trashinfo"));
            equal("[Trash Info]", info.get(0), "header");
            equal("Path=" + folder.toRealPath().toString().replace(" ", "%20") + "/report%20100%25.txt", info.get(1), "original path");
            isTrue(info.get(2).startsWith("DeletionDate="), "deletion date: " + info.get(2));
            long deleted = java.time.LocalDateTime.parse(info.get(2).substring("DeletionDate=".length()))
                    .atZone(java.time.ZoneId.systemDefault()).toInstant().toEpochMilli();
            isTrue(deleted >= before && deleted <= System.currentTimeMillis(), "deletion date is now: " + info.get(2));
        });
        run.test("recycle moves a whole folder, and a second entry of the same name gets a new one", () -> {
            Path folder = fresh();
            Files.createDirectories(folder.resolve("album/2024"));
            Files.writeString(folder.resolve("album/2024/photo.jpg"), "photo");
            equal(true, DeskGlue.recycle(folder.toString(), "album"), "first");
            Files.createDirectories(folder.resolve("album"));
            equal(true, DeskGlue.recycle(folder.toString(), "album"), "second");
            isTrue(Files.exists(homeTrash.resolve("info/album.trashinfo")), "first info");
            equal("2024/\n2024/photo.jpg\n", describeTree(homeTrash.resolve("files/album")), "first tree");
            isTrue(Files.isDirectory(homeTrash.resolve("files/album.2")), "second entry");
            isTrue(Files.readString(homeTrash.resolve("info/album.2.trashinfo")).contains("/album\n"),
                    "second info names the original path");
            equal("", describeTree(folder), "folder emptied");
        });
        run.test("recycle of a link moves the link, not its target", () -> {
            Path folder = fresh();
            Path target = Files.writeString(folder.resolve("target"), "t");
            Files.createSymbolicLink(folder.resolve("link-to-target"), target);
            equal(true, DeskGlue.recycle(folder.toString(), "link-to-target"), "result");
            isTrue(Files.isSymbolicLink(homeTrash.resolve("files/link-to-target")), "link in the trash");
            isTrue(Files.exists(target), "target stays");
        });

        Path volumeFolder = Path.of("/dev/shm");
        if (Files.isDirectory(volumeFolder) && !Files.getFileStore(volumeFolder).equals(Files.getFileStore(home))) {
            run.test("recycle on another volume uses the volume's own trash folder", () -> {
                Path folder = Files.createTempDirectory(volumeFolder, "desktop-recycle");
                String name = folder.getFileName() + "-file";
                Files.writeString(folder.resolve(name), "elsewhere");
                Path trash = volumeFolder.resolve(".Trash-" + new com.sun.security.auth.module.UnixSystem().getUid());
                try {
                    equal(true, DeskGlue.recycle(folder.toString(), name), "result");
                    equal("elsewhere", Files.readString(trash.resolve("files/" + name)), "in the volume's trash");
                    List<String> info = Files.readAllLines(trash.resolve("info/" + name + ".trashinfo"));
                    equal("Path=" + folder.getFileName() + "/" + name, info.get(1), "path relative to the volume's top");
                    isTrue(!Files.exists(homeTrash.resolve("files/" + name)), "not in the home trash");
                } finally {
                    Files.deleteIfExists(trash.resolve("files/" + name));
                    Files.deleteIfExists(trash.resolve("info/" + name + ".trashinfo"));
                    deleteTree(folder);
                }
            });
        }

        Path folder = fresh();
        Files.writeString(folder.resolve("file"), "x");
        Files.createDirectory(folder.resolve("sub"));
        Files.writeString(folder.resolve("sub/inner"), "y");
        Path elsewhere = fresh();
        Path victim = Files.writeString(elsewhere.resolve("victim"), "v");
        String folderBefore = describeTree(folder);
        record Row(String name, String folder, String file) {}
        run.table("recycle moves nothing and gives false", List.of(
                new Row("null name", folder.toString(), null),
                new Row("null folder", null, "file"),
                new Row("missing file", folder.toString(), "missing"),
                new Row("missing folder", folder.resolve("missing").toString(), "file"),
                new Row("empty name", folder.toString(), ""),
                new Row("dot", folder.toString(), "."),
                new Row("dot dot", folder.resolve("sub").toString(), ".."),
                new Row("absolute name of a file elsewhere", folder.toString(), victim.toString()),
                new Row("absolute name inside the folder", folder.toString(), folder.resolve("file").toString()),
                new Row("name inside a subfolder", folder.toString(), "sub/inner"),
                new Row("name that climbs out", folder.toString(), "../" + elsewhere.getFileName() + "/victim"),
                new Row("dot slash", folder.toString(), "./file"),
                new Row("trailing slash", folder.toString(), "sub/"),
                new Row("NUL in the name", folder.toString(), "file\0.txt"),
                new Row("NUL in the folder", folder + "\0/missing", "file")),
                Row::name, row -> {
                    String trashBefore = describeTree(homeTrash);
                    equal(false, DeskGlue.recycle(row.folder(), row.file()), "result");
                    equal(folderBefore, describeTree(folder), "folder unchanged");
                    equal("v", Files.readString(victim), "file elsewhere unchanged");
                    equal(trashBefore, describeTree(homeTrash), "trash unchanged");
                });
    }

    private static void fileManagerNotices(TestRun run) {
        run.test("revealFile and refreshFile return, also for null and missing paths", () -> {
            String existing = fresh().toString();
            for (String path : Arrays.asList(existing, existing + "/missing", null)) {
                DeskGlue.revealFile(path);
                DeskGlue.refreshFile(path);
            }
        });
    }

    // ---- user folders ----

    private static void specialFolders(TestRun run) throws IOException {
        record Row(int code, String folder) {}
        List<Row> defaults = List.of(
                new Row(0, "Desktop"), new Row(12, "Desktop"),
                new Row(1, "Documents"), new Row(9, "Documents"),
                new Row(15, "Downloads"), new Row(17, "Videos"), new Row(18, "Music"),
                new Row(19, "Pictures"), new Row(21, "Public"),
                new Row(13, ".cache"), new Row(14, ".local/share"), new Row(102, ".local/share/Trash"));
        run.table("getSpecialFolderPath gives the user's folders", defaults,
                row -> Integer.toString(row.code()),
                row -> equal(home.resolve(row.folder()).toString(), DeskGlue.getSpecialFolderPath(row.code()), "path"));

        run.table("getSpecialFolderPath of a code with no folder of the user gives null",
                List.of(2, 3, 4, 5, 7, 10, 11, 16, 99, 1000, -1, Integer.MIN_VALUE),
                code -> Integer.toString(code),
                code -> isNull(DeskGlue.getSpecialFolderPath(code), "path"));

        run.test("getSpecialFolderPath follows user-dirs.dirs", () -> {
            Path config = Files.createDirectories(home.resolve(".config")).resolve("user-dirs.dirs");
            Files.writeString(config, "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"/srv/Dokumente\"\n");
            try {
                equal(home.resolve("Schreibtisch").toString(), DeskGlue.getSpecialFolderPath(0), "desktop");
                equal(home.resolve("Schreibtisch").toString(), DeskGlue.getSpecialFolderPath(12), "desktop by 12");
                equal("/srv/Dokumente", DeskGlue.getSpecialFolderPath(1), "documents");
                equal(home.resolve("Music").toString(), DeskGlue.getSpecialFolderPath(18), "music keeps its default");
            } finally {
                Files.delete(config);
            }
        });
    }

    // ---- creation time ----

    private static void creationTime(TestRun run) throws IOException {
        run.test("getCreationTime of a file is its birth time in whole seconds", () -> {
            Path folder = fresh();
            Path file = Files.writeString(folder.resolve("born"), "x");
            Path link = Files.createSymbolicLink(folder.resolve("link"), file);
            long expected = statBirthSeconds(file) * 1000;
            equal(expected, DeskGlue.getCreationTime(file.toString()), "file");
            equal(expected, DeskGlue.getCreationTime(link.toString()), "a link reports its target");
            if (expected != 0) {
                long now = System.currentTimeMillis();
                isTrue(expected <= now && expected > now - 60_000, "born just now: " + expected);
            }
            equal(statBirthSeconds(folder) * 1000, DeskGlue.getCreationTime(folder.toString()), "folder");
        });
        run.test("getCreationTime of a missing file or a dangling link is 0", () -> {
            Path folder = fresh();
            Path dangling = Files.createSymbolicLink(folder.resolve("dangling"), folder.resolve("gone"));
            equal(0L, DeskGlue.getCreationTime(folder.resolve("missing").toString()), "missing");
            equal(0L, DeskGlue.getCreationTime(dangling.toString()), "dangling link");
            equal(0L, DeskGlue.getCreationTime(""), "empty path");
        });
    }

    /** The birth time as stat(1) reads it through statx: 0 where the file system keeps none. */
    private static long statBirthSeconds(Path path) throws Exception {
        String output = run("stat", "-c", "%W", path.toString()).trim();
        return Math.max(0, Long.parseLong(output));
    }

    // ---- computer name, volumes, groups ----

    private static void computerName(TestRun run) {
        run.test("getComputerName is the pretty host name, else the host name", () -> {
            String expected = null;
            Path machineInfo = Path.of("/etc/machine-info");
            if (Files.isReadable(machineInfo)) {
                for (String line : Files.readAllLines(machineInfo)) {
                    if (line.startsWith("PRETTY_HOSTNAME=")) {
                        expected = line.substring("PRETTY_HOSTNAME=".length()).replaceAll("^\"|\"$", "");
                    }
                }
            }
            if (expected == null || expected.isEmpty()) {
                expected = Files.readString(Path.of("/proc/sys/kernel/hostname")).trim();
            }
            equal(expected, DeskGlue.getComputerName(), "name");
        });
    }

    private static void localRootPaths(TestRun run) {
        run.test("getLocalRootPaths lists local volumes once each, the home volume among them", () -> {
            String[] roots = DeskGlue.getLocalRootPaths();
            notNull(roots, "roots");
            isTrue(new HashSet<>(Arrays.asList(roots)).size() == roots.length, "no duplicates: " + Arrays.toString(roots));
            for (String root : roots) {
                notNull(root, "every local volume here has a readable type");
                isTrue(root.startsWith("/") && Files.isDirectory(Path.of(root)), "a folder: " + root);
                isTrue(!root.startsWith("/proc") && !root.startsWith("/sys") && !root.equals("/dev/shm"),
                        "no virtual file system: " + root);
            }
            String[] volume = run("df", "--output=fstype,target", home.toString()).lines()
                    .skip(1).findFirst().orElseThrow().trim().split("\\s+", 2);
            if (List.of("ext2", "ext3", "ext4", "xfs", "btrfs", "zfs", "f2fs", "overlay").contains(volume[0])) {
                isTrue(Arrays.asList(roots).contains(volume[1]),
                        "home volume " + volume[1] + " in " + Arrays.toString(roots));
            }
        });
    }

    private static void groupMembership(TestRun run) throws Exception {
        List<String> mine = Arrays.asList(run("id", "-Gn").trim().split("\\s+"));
        run.table("isMemberOfGroup is true for each group of the user", mine, name -> name,
                name -> equal(true, DeskGlue.isMemberOfGroup(name), "member"));

        List<String> others = new ArrayList<>();
        for (String line : Files.readAllLines(Path.of("/etc/group"))) {
            String name = line.split(":", 2)[0];
            if (!name.isEmpty() && !mine.contains(name) && others.size() < 3) {
                others.add(name);
            }
        }
        others.addAll(List.of("pelloran-no-such-group", "", "r\u00f6\u00f6t", "root\u0000"));
        run.table("isMemberOfGroup is false for other and missing groups", others, Check::show,
                name -> equal(false, DeskGlue.isMemberOfGroup(name), "member"));
    }

    // ---- thumbnails ----

    private static void quickLook(TestRun run) throws Exception {
        record Source(String name, String format) {}
        run.table("quickLook writes a PNG thumbnail that fits the box",
                List.of(new Source("picture.png", "png"), new Source("picture.jpg", "jpeg"),
                        new Source("picture.bmp", "bmp"), new Source("picture.gif", "gif")),
                Source::name, source -> {
                    Path folder = fresh();
                    Path image = folder.resolve(source.name());
                    isTrue(ImageIO.write(halves(400, 200), source.format(), image.toFile()), "source written");
                    Path thumbnail = folder.resolve("thumbnail.png");
                    DeskGlue.quickLook(image.toString(), thumbnail.toString(), 100, 80);
                    BufferedImage written = ImageIO.read(thumbnail.toFile());
                    notNull(written, "a PNG at the destination");
                    equal("100x50", written.getWidth() + "x" + written.getHeight(), "size");
                    Color left = new Color(written.getRGB(10, 25));
                    Color right = new Color(written.getRGB(90, 25));
                    isTrue(left.getRed() > 200 && left.getBlue() < 50, "red on the left: " + left);
                    isTrue(right.getBlue() > 200 && right.getRed() < 50, "blue on the right: " + right);
                    isTrue(Files.readAllBytes(thumbnail)[1] == 'P', "PNG signature");
                });

        run.test("quickLook keeps a tall image's proportions", () -> {
            Path folder = fresh();
            Path image = folder.resolve("tall.png");
            ImageIO.write(halves(50, 300), "png", image.toFile());
            Path thumbnail = folder.resolve("thumbnail.png");
            DeskGlue.quickLook(image.toString(), thumbnail.toString(), 64, 64);
            BufferedImage written = ImageIO.read(thumbnail.toFile());
            equal(64, written.getHeight(), "height");
            // 64 * 50 / 300 = 10.7: the thumbnailer rounds either way.
            isTrue(written.getWidth() == 10 || written.getWidth() == 11, "width " + written.getWidth());
        });

        // Files that crashed the virtual machine or held its thread for good
        // when they were decoded in it.
        Path damaged = fresh();
        ByteArrayOutputStream png = new ByteArrayOutputStream();
        ImageIO.write(halves(200, 100), "png", png);
        Path deepPgm = Files.write(damaged.resolve("deep.pgm"),
                concat("P5\n100 100\n65535\n".getBytes(StandardCharsets.US_ASCII), new byte[10]));
        Path truncatedPng = Files.write(damaged.resolve("truncated.png"), Arrays.copyOf(png.toByteArray(), png.size() / 2));
        Path fifo = damaged.resolve("fifo.png");
        isTrue(new ProcessBuilder("mkfifo", fifo.toString()).inheritIO().start().waitFor() == 0, "mkfifo");
        run.table("quickLook of a damaged file returns, writing a thumbnail that fits or nothing",
                List.of(deepPgm, truncatedPng, fifo), path -> path.getFileName().toString(), source -> {
                    Path thumbnail = damaged.resolve(source.getFileName() + ".thumbnail.png");
                    DeskGlue.quickLook(source.toString(), thumbnail.toString(), 64, 64);
                    if (Files.exists(thumbnail)) {
                        BufferedImage written = ImageIO.read(thumbnail.toFile());
                        notNull(written, "a PNG at the destination");
                        isTrue(written.getWidth() <= 64 && written.getHeight() <= 64, "fits the box");
                    }
                });
        run.test("quickLook of a FIFO writes nothing", () ->
                isTrue(!Files.exists(damaged.resolve("fifo.png.thumbnail.png")), "no thumbnail written"));

        Path folder = fresh();
        Path text = Files.writeString(folder.resolve("notes.txt"), "no picture in here\n");
        Path picture = folder.resolve("picture.png");
        ImageIO.write(halves(40, 20), "png", picture.toFile());
        Path destination = folder.resolve("thumbnail.png");
        record Row(String name, String source, String destination, int width, int height) {}
        run.table("quickLook writes nothing when no thumbnail can be made", List.of(
                new Row("text file", text.toString(), destination.toString(), 64, 64),
                new Row("missing file", folder.resolve("missing.png").toString(), destination.toString(), 64, 64),
                new Row("folder", folder.toString(), destination.toString(), 64, 64),
                new Row("empty box", picture.toString(), destination.toString(), 0, 64),
                new Row("negative box", picture.toString(), destination.toString(), 64, -1),
                new Row("null source", null, destination.toString(), 64, 64),
                new Row("null destination", picture.toString(), null, 64, 64),
                new Row("destination folder missing", picture.toString(), folder.resolve("no/such.png").toString(), 64, 64)),
                Row::name, row -> {
                    DeskGlue.quickLook(row.source(), row.destination(), row.width(), row.height());
                    isTrue(!Files.exists(destination), "no thumbnail written");
                    isTrue(!Files.exists(folder.resolve("no")), "no folder made");
                });
    }

    private static byte[] concat(byte[] head, byte[] tail) {
        byte[] all = Arrays.copyOf(head, head.length + tail.length);
        System.arraycopy(tail, 0, all, head.length, tail.length);
        return all;
    }

    /** Red left half, blue right half. */
    private static BufferedImage halves(int width, int height) {
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        Graphics2D graphics = image.createGraphics();
        graphics.setColor(Color.RED);
        graphics.fillRect(0, 0, width / 2, height);
        graphics.setColor(Color.BLUE);
        graphics.fillRect(width / 2, 0, width - width / 2, height);
        graphics.dispose();
        return image;
    }

    // ---- AppleScript ----

    private static void appleScript(TestRun run) {
        run.test("executeAppleScript of a script that cannot run returns and logs nothing", () -> {
            String log = AppleScriptChild.logOf("tell application \"Finder\" to activate");
            isTrue(!log.contains("Exception caught"), "no log line: " + log);
        });
        run.test("executeAppleScript logs an exception with the source", () -> {
            String log = AppleScriptChild.logOf("null");
            isTrue(log.contains("Exception caught while executing:(null)\na script needs source text"),
                    "log line: " + log);
        });
        run.test("executeAppleScript from several threads at once", () -> {
            List<Thread> threads = new ArrayList<>();
            for (int i = 0; i < 8; i++) {
                String source = "return " + i;
                threads.add(new Thread(() -> DeskGlue.executeAppleScript(source)));
            }
            threads.forEach(Thread::start);
            for (Thread thread : threads) {
                thread.join(30_000);
                isTrue(!thread.isAlive(), "thread finished");
            }
        });
    }

    // ---- null arguments ----

    private static void nullArguments(TestRun run) {
        record Call(String name, Supplier<Object> call, Object failure) {}
        run.table("null string argument gives the failure value and no exception", List.of(
                new Call("setWorkingDirectory", () -> DeskGlue.setWorkingDirectory(null), false),
                new Call("copy source", () -> DeskGlue.copy(null, scratch.toString() + "/never"), false),
                new Call("copy destination", () -> DeskGlue.copy(scratch.toString(), null), false),
                new Call("isMemberOfGroup", () -> DeskGlue.isMemberOfGroup(null), false),
                new Call("getCreationTime", () -> DeskGlue.getCreationTime(null), 0L)),
                Call::name, call -> {
                    equal(call.failure(), call.call().get(), call.name());
                    isTrue(!Files.exists(scratch.resolve("never"), LinkOption.NOFOLLOW_LINKS), "nothing created");
                });
    }

    // ---- helpers ----

    /** Every entry under the folder, relative, sorted, folders with "/", links with their target, files with content. */
    private static String describeTree(Path folder) throws IOException {
        if (!Files.exists(folder)) {
            return "<none>";
        }
        StringBuilder tree = new StringBuilder();
        try (Stream<Path> paths = Files.walk(folder)) {
            for (Path path : paths.sorted().toList()) {
                if (path.equals(folder)) {
                    continue;
                }
                tree.append(folder.relativize(path));
                if (Files.isSymbolicLink(path)) {
                    tree.append(" -> ").append(Files.readSymbolicLink(path));
                } else if (Files.isDirectory(path)) {
                    tree.append('/');
                }
                tree.append('\n');
            }
        }
        return tree.toString();
    }

    private static String run(String... command) throws Exception {
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        process.getOutputStream().close();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        if (!process.waitFor(30, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new AssertionError(String.join(" ", command) + " did not finish");
        }
        equal(0, process.exitValue(), String.join(" ", command) + ": " + output);
        return output;
    }

    private static void deleteTree(Path root) throws IOException {
        if (!Files.exists(root, LinkOption.NOFOLLOW_LINKS)) {
            return;
        }
        try (Stream<Path> paths = Files.walk(root)) {
            for (Path path : paths.sorted(Comparator.reverseOrder()).toList()) {
                Files.delete(path);
            }
        }
    }
}
