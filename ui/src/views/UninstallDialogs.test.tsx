// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { invoke } from "../native";
import { UninstallProductDialog, UninstallTavloDialog } from "./UninstallDialogs";
import { t } from "./fixtures";

vi.mock("../native", async (original) => ({ ...(await original<typeof import("../native")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

beforeEach(() => invokeMock.mockReset());
afterEach(cleanup);

function pending() {
  let settle = { resolve: (_: unknown) => {}, reject: (_: unknown) => {} };
  const promise = new Promise((resolve, reject) => {
    settle = { resolve, reject };
  });
  invokeMock.mockReturnValueOnce(promise as Promise<never>);
  return settle;
}

describe("UninstallProductDialog", () => {
  const open = () => {
    const handlers = { onClose: vi.fn(), onSuccess: vi.fn() };
    render(<UninstallProductDialog t={t} product={{ id: "velsa.ruspo", name: "RUSPO" }} {...handlers} />);
    return handlers;
  };

  it("removes with the toggle's value, shows the running text and reports success", async () => {
    const handlers = open();
    const dialog = screen.getByRole("alertdialog", { name: "Uninstall RUSPO" });
    expect(dialog.querySelector("small")?.textContent).toBe("UNINSTALL");
    expect(screen.getByRole("heading").textContent).toBe("Remove RUSPO?");
    expect(document.activeElement).toBe(dialog);
    fireEvent.click(screen.getByRole("checkbox"));
    const call = pending();
    fireEvent.click(screen.getByRole("button", { name: "Uninstall" }));
    expect(invokeMock).toHaveBeenCalledWith("uninstall_product", { productId: "velsa.ruspo", removeEverything: true });
    const button = screen.getByRole("button", { name: "Removing…" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Cancel" }) as HTMLButtonElement).disabled).toBe(false);
    await act(async () => call.resolve(null));
    expect(handlers.onSuccess).toHaveBeenCalledWith("RUSPO uninstalled.");
    expect(button.disabled).toBe(false);
  });

  it("shows a failure inline and lets the user try again", async () => {
    const handlers = open();
    invokeMock.mockRejectedValueOnce("rate_limited: Please wait a few seconds before trying again.");
    fireEvent.click(screen.getByRole("button", { name: "Uninstall" }));
    await act(async () => undefined);
    expect(document.querySelector(".form-error")?.textContent).toBe("Please wait a few seconds before trying again.");
    expect(document.querySelector(".form-error")?.getAttribute("role")).toBeNull();
    expect((screen.getByRole("button", { name: "Uninstall" }) as HTMLButtonElement).disabled).toBe(false);
    expect(handlers.onSuccess).not.toHaveBeenCalled();
  });
});

describe("UninstallTavloDialog", () => {
  it("stays disabled after the uninstaller started and is enabled again after a failure", async () => {
    const onClose = vi.fn();
    render(<UninstallTavloDialog t={t} onClose={onClose} />);
    expect(screen.getByRole("alertdialog", { name: "Uninstall Velsa Tavlo?" })).not.toBeNull();
    invokeMock.mockResolvedValueOnce(null);
    fireEvent.click(screen.getByRole("button", { name: "Uninstall Velsa Tavlo" }));
    await act(async () => undefined);
    expect(invokeMock).toHaveBeenCalledWith("uninstall_tavlo");
    expect((screen.getByRole("button", { name: "Removing Tavlo…" }) as HTMLButtonElement).disabled).toBe(true);
    cleanup();

    render(<UninstallTavloDialog t={t} onClose={onClose} />);
    invokeMock.mockRejectedValueOnce("The Velsa Tavlo uninstaller could not be found.");
    fireEvent.click(screen.getByRole("button", { name: "Uninstall Velsa Tavlo" }));
    await act(async () => undefined);
    expect(document.querySelector(".form-error")?.textContent).toBe("The Velsa Tavlo uninstaller could not be found.");
    expect((screen.getByRole("button", { name: "Uninstall Velsa Tavlo" }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClose).toHaveBeenCalledOnce();
  });
});
