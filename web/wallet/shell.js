// The page reaches native code only through the bridge the shell defines before any page script
// runs. It is looked up at call time so that modules importing this one also load where no shell
// exists (Node tests inject their own invoke function instead).
export function invokeShell(command, args) {
  return window.__kivoShell.invoke(command, args);
}
